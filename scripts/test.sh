#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build and the
# AddressSanitizer + UndefinedBehaviorSanitizer build. After ctest, which runs each test in a
# process of its own, every test binary of the build runs whole, in a shuffled order and twice
# over, so that state one test leaves behind for another shows. Last, every fuzz harness runs for
# a minute from its corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1
jobs=$(nproc)

# The leak checker stops every thread of a process with a tracer thread of its own before it scans
# the memory. That tracer has crashed at the exit of processes whose tests all passed ("Tracer
# caught signal 11", then "LeakSanitizer has encountered a fatal error"): a fault of the
# sanitizer's runtime, not of the code under test (see asan_options below for the known cause). A
# run whose output shows it still runs once more, and must pass then; any other failure fails at
# once.
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# run_logged COMMAND...: COMMAND with its output shown and kept in $log; its status.
run_logged() {
  "$@" 2>&1 | tee "$log"
}

# tracer_crashed FILE: whether the output in FILE shows the tracer's crash (then says so).
tracer_crashed() {
  grep -q "Tracer caught signal" "$1" || return 1
  echo "-- the leak checker's tracer crashed (a fault of the sanitizer's runtime): once more"
}

# run_shuffled BUILD [BINARY...]: the binaries (default: every tests/test_* of BUILD) with
# --gtest_shuffle --gtest_repeat=2 and a seed that is printed, so that a failing order can be run
# again with --gtest_random_seed=SEED (the second round uses SEED + 1). The binaries run side by
# side, up to one a core, each with its output kept in a file of its own; the outputs are shown in
# the list's order when all have ended. A binary named in `shards` (its tests each start a runner
# and run long) runs as that many shards side by side (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX),
# each shuffled in itself; its seed names the order of every shard.
declare -A shards=([test_e2e]=4)

# shuffled_one OUT BINARY SEED INDEX COUNT: one shuffled run into OUT; a run that failed because
# the leak checker's tracer crashed runs once more, with the same seed, and must pass then.
shuffled_one() {
  local out=$1 binary=$2 seed=$3 index=$4 count=$5
  local run=(env GTEST_TOTAL_SHARDS="$count" GTEST_SHARD_INDEX="$index"
    "$binary" --gtest_shuffle --gtest_repeat=2 --gtest_random_seed="$seed" --gtest_brief=1)
  "${run[@]}" >"$out" 2>&1 && return 0
  tracer_crashed "$out" >>"$out" || return 1
  "${run[@]}" >>"$out" 2>&1
}

run_shuffled() {
  local build=$1
  shift
  local binaries=("$@")
  if [[ ${#binaries[@]} -eq 0 ]]; then
    binaries=("$build"/tests/test_*)
  fi
  local dir binary name seed count index tag k failed=0
  local runs=()
  dir=$(mktemp -d)
  for binary in "${binaries[@]}"; do
    [[ -f $binary && -x $binary ]] || continue
    name=$(basename "$binary")
    seed=$((RANDOM % 99999 + 1))
    count=${shards[$name]:-1}
    for ((index = 0; index < count; ++index)); do
      while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
      tag="$name: shuffled, twice, seed $seed"
      if ((count > 1)); then tag+=", shard $index of $count"; fi
      runs+=("$tag")
      k=${#runs[@]}
      (
        rc=0
        shuffled_one "$dir/$k.log" "$binary" "$seed" "$index" "$count" || rc=$?
        echo "$rc" >"$dir/$k.rc"
      ) &
    done
  done
  wait
  for ((k = 1; k <= ${#runs[@]}; ++k)); do
    echo "-- ${runs[k - 1]}"
    cat "$dir/$k.log"
    if [[ $(cat "$dir/$k.rc" 2>/dev/null) != 0 ]]; then
      echo "-- FAILED: ${runs[k - 1]}"
      failed=1
    fi
  done
  rm -rf "$dir"
  return "$failed"
}

echo "== normal build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure --timeout 600
run_shuffled "$root/build"

echo "== address and undefined-behaviour sanitizer build"
# The software rasteriser renders on the calling thread: its pool of worker threads, still parked
# when a test binary exits, now and then crashed the leak checker's thread-stopping tracer.
export LP_NUM_THREADS=0
# The driver's on-disk shader cache writes from a thread of its own; with it on, the leak checker's
# tracer read a dynamic TLS range that was not one and crashed at the exit of runner processes.
export MESA_SHADER_CACHE_DISABLE=true
"$root/scripts/build.sh" "$root/build-asan" address
# The sanitizer's record of each thread's dynamic TLS blocks (the TLS of libraries loaded at run
# time: the GL driver's, the code generator's) takes a block that starts 16 bytes into a page for
# one with a header of an old C library layout, and reads its range from the 16 bytes before it. A
# small block of the sanitizer's own allocator starts there whenever its chunk starts a page, and
# the bytes before it are the allocator's chunk header: the leak checker's tracer then scans a
# range at a small address and crashes. Whether a block lands there depends only on the order of
# allocations, so one test could crash on every run. With the interception off, those blocks are
# not tracked and not scanned; they are ordinary heap blocks, and what they point to is found
# through the heap as anything else.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_logged ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure --timeout 900 ||
  { tracer_crashed "$log" &&
    LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --rerun-failed --output-on-failure --timeout 900; }
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_shuffled "$root/build-asan"
unset ASAN_OPTIONS

echo "== thread sanitizer build of the collector with its worker thread, and of the audio engine with its mixing thread"
"$root/scripts/build.sh" "$root/build-tsan" thread test_gc test_audio
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" -L 'test_gc|test_audio' -j "$jobs" --output-on-failure --timeout 900
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_shuffled "$root/build-tsan" "$root/build-tsan/tests/test_gc" "$root/build-tsan/tests/test_audio"

echo "== fuzzing: every harness of fuzz/ for a minute from its corpus"
"$root/scripts/fuzz.sh" 60
