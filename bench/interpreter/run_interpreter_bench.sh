#!/usr/bin/env bash
# Runs the interpreter's five programs (interpreter_bench) and their Lua 5.4 twins alternately,
# ROUNDS times each (default 5), checks every output line against expected.txt, and prints the
# median wall times and the ratios ours / Lua (target: at most 1.2 on each).
#   bench/interpreter/run_interpreter_bench.sh [rounds]
# Environment: BUILD (the build folder, default build), LUA_DIR (the twins, default ../shared/bench/lua).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
build=${BUILD:-$root/build}
lua_dir=${LUA_DIR:-$root/../shared/bench/lua}
bench="$build/bench/interpreter_bench"
[ -x "$bench" ] || { echo "build interpreter_bench first (cmake --build $build --target interpreter_bench)"; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing (scripts/install-deps.sh installs it)"; exit 1; }

programs=(a_numeric b_calls c_array d_strings e_tables)
declare -A ours lua

# Runs a command, checks its line, prints the wall time in milliseconds.
timed() {
    local expected=$1; shift
    local start end out
    start=$(date +%s%N)
    out=$("$@")
    end=$(date +%s%N)
    if [ "$out" != "$expected" ]; then
        echo "wrong output of $*: '$out' (expected '$expected')" >&2
        exit 1
    fi
    echo $(( (end - start) / 1000000 ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for ((r = 1; r <= rounds; ++r)); do
    for p in "${programs[@]}"; do
        expected=$(grep "^$p " "$lua_dir/expected.txt")
        ours[$p]+="$(timed "$expected" "$bench" "$p") "
        lua[$p]+="$(timed "$expected" lua5.4 "$lua_dir/$p.lua") "
    done
done

printf '%-10s %10s %10s %7s\n' program "ours ms" "lua ms" ratio
for p in "${programs[@]}"; do
    # shellcheck disable=SC2086
    o=$(median ${ours[$p]})
    # shellcheck disable=SC2086
    l=$(median ${lua[$p]})
    printf '%-10s %10d %10d %7.2f\n' "$p" "$o" "$l" "$(awk -v o="$o" -v l="$l" 'BEGIN { print o / l }')"
done
