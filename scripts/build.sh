#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh [build-dir] [sanitizer]    sanitizer: empty, address or thread
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
sanitize=${2:-}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$(nproc)"
