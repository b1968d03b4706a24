#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build and the
# AddressSanitizer + UndefinedBehaviorSanitizer build; then every fuzz harness for a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1
jobs=$(nproc)

echo "== normal build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure --timeout 600

echo "== address and undefined-behaviour sanitizer build"
"$root/scripts/build.sh" "$root/build-asan" address
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure --timeout 900

echo "== thread sanitizer build of the collector with its worker thread"
"$root/scripts/build.sh" "$root/build-tsan" thread test_gc
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" -L test_gc -j "$jobs" --output-on-failure --timeout 900

echo "== fuzzing: every harness of fuzz/ for a minute from its corpus"
"$root/scripts/fuzz.sh" 60
