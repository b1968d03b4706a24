#!/usr/bin/env bash
# Runs every libFuzzer harness of fuzz/ from its corpus, several at once, and prints a table:
# harness, runs, new coverage, findings. Fails when any harness finds a crash, a leak, a timeout
# or an allocation over the limits (2 GB, the largest texel block the runner makes; in the
# bytecode harness, where scripts may ask for more, a request over 1 GB is refused instead).
#   scripts/fuzz.sh [seconds-each] [runs-each]     (default 60 seconds, no run cap)
# Environment: FUZZ_JOBS (harnesses at once, default half the cores, at most 8), FUZZ_BUILD (the
# clang build folder, default build-fuzz), FUZZ_ONLY (names of the harnesses to run, default all),
# FUZZ_SKIP (names of harnesses to leave out). The corpus grows in $FUZZ_BUILD/fuzz-corpus/<harness>;
# a finding is written to $FUZZ_BUILD/fuzz-findings/<harness>/; keep it as a regression input in
# fuzz/regressions/<harness>/ once the fault is mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
runs=${2:-}
build=${FUZZ_BUILD:-$root/build-fuzz}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores / 2 > 8 ? 8 : (cores / 2 < 1 ? 1 : cores / 2) ))}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$cores" --target fuzzers

mapfile -t harnesses < "$build/fuzz-harnesses.txt"
[ -n "${FUZZ_ONLY:-}" ] && read -r -a harnesses <<< "$FUZZ_ONLY"
if [ -n "${FUZZ_SKIP:-}" ]; then
  kept=()
  for name in "${harnesses[@]}"; do
    [[ " $FUZZ_SKIP " == *" $name "* ]] || kept+=("$name")
  done
  harnesses=("${kept[@]}")
fi
logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"

export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
# intercept_tls_get_addr=0: see the sanitizer build in test.sh (the leak checker misreads some
# dynamic TLS blocks and its tracer crashes).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

run_one() {
    local name=$1
    local corpus="$build/fuzz-corpus/$name"
    local findings="$build/fuzz-findings/$name"
    mkdir -p "$corpus" "$findings"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2048
                -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/")
    [ -n "$runs" ] && args+=(-runs="$runs")
    local dict="$root/fuzz/dicts/${name%%_*}.dict"
    [ -f "$root/fuzz/dicts/$name.dict" ] && dict="$root/fuzz/dicts/$name.dict"
    [ -f "$dict" ] && args+=(-dict="$dict")
    # The first folder takes the new inputs; the kept regressions and the seeds are read too.
    local inputs=("$corpus")
    [ -d "$root/fuzz/regressions/$name" ] && inputs+=("$root/fuzz/regressions/$name")
    [ -d "$build/fuzz-seeds/$name" ] && inputs+=("$build/fuzz-seeds/$name")
    # Outside bytecode may ask for any array of up to 2^31 elements (32 GB), which the runner
    # answers with its out-of-memory error when the memory is not there: in that harness the
    # allocator refuses a request over 1 GB at once (the runtime's failure path runs), instead of
    # the request counting as a finding. (At 2 GB an array grown to just under it and filled, with
    # the old block and the sanitizer's own memory beside it, passed the 2.5 GB limit of the
    # process, and took about 10 s alone.) Every other harness keeps the limit as a finding.
    local asan=$ASAN_OPTIONS
    [ "$name" = bytecode ] && asan="$asan:max_allocation_size_mb=1024"
    if ASAN_OPTIONS=$asan "$build/fuzz/fuzz_$name" "${args[@]}" "${inputs[@]}" > "$logs/$name.log" 2>&1; then
        echo 0 > "$logs/$name.rc"
    else
        echo $? > "$logs/$name.rc"
    fi
}

echo "== fuzzing ${#harnesses[@]} harnesses, ${seconds}s each${runs:+ or $runs runs}, $jobs at once"
for name in "${harnesses[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ( run_one "$name" ) &
done
wait

failed=0
printf '%-18s %12s %22s %9s\n' harness runs "new coverage" findings
for name in "${harnesses[@]}"; do
    log="$logs/$name.log"
    rc=$(cat "$logs/$name.rc" 2>/dev/null || echo 1)
    executed=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    [ -n "$executed" ] || executed=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    first=$(grep -E 'INITED|DONE|pulse|NEW|REDUCE' "$log" | grep -oE 'cov: [0-9]+' | head -1 | grep -oE '[0-9]+' || true)
    last=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)
    inited=$(grep -E 'INITED' "$log" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+' | head -1 || true)
    [ -n "$inited" ] && first=$inited
    found=$(find "$build/fuzz-findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -newer "$logs" | wc -l)
    [ "$rc" -ne 0 ] && [ "$found" -eq 0 ] && found=1
    printf '%-18s %12s %22s %9s\n' "$name" "${executed:-0}" "+$(( ${last:-0} - ${first:-0} )) (${first:-0} to ${last:-0})" "$found"
    if [ "$found" -ne 0 ]; then
        failed=1
        echo "---- $name: $(grep -m1 -E 'ERROR: |runtime error|==ERROR' "$log" || echo "exit $rc")"
        grep -oE 'Test unit written to .*' "$log" | sort -u | sed 's/^/     /' || true
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "fuzzing found faults; logs in $logs"
    exit 1
fi
echo "fuzzing: no findings"
