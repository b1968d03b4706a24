#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh [build-dir] [sanitizer] [target...]    sanitizer: empty, address or thread
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
sanitize=${2:-}
shift $(( $# < 2 ? $# : 2 ))
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
