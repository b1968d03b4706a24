#!/usr/bin/env bash
# Installs what is missing, builds the runner and the game's data file, and runs the game.
# Extra arguments go to the runner (for instance -game FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
exec ./tamborell "$@"
