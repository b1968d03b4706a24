#!/usr/bin/env bash
# Each test binary of a lower folder links only its own layer and those below: the link command of
# test_runtime names no world, render or host library, that of test_render no world or host one.
#   check_test_links.sh BUILD_DIR
set -euo pipefail
build=$1
fail=0
check() {
  local binary=$1 forbidden=$2
  local line
  line=$(ninja -C "$build" -t commands "tests/$binary" | tail -n 1)
  if ! grep -q "librunner_" <<<"$line"; then
    echo "$binary: no link command found"
    fail=1
    return
  fi
  for lib in $forbidden; do
    if grep -q "librunner_$lib\.a" <<<"$line"; then
      echo "$binary links librunner_$lib.a"
      fail=1
    fi
  done
  echo "$binary links: $(grep -oE 'librunner_[a-z]+\.a' <<<"$line" | sort -u | tr '\n' ' ')"
}
check test_runtime "world render host"
check test_gc "world render host"
check test_data "world render host"
check test_builtins "world render host"
check test_render "world host sprites"
check test_sprites "world host"
check test_world "host"
check test_particles "world host"
exit $fail
