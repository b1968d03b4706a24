#!/bin/bash
# Runs the sprite benchmark (sprites_bench) and the peer engine's run of the same scene back to
# back, fully drawn and through a 1x1 scissor, and prints ms per frame and the ratios (ours / peer).
# Each frame is finished before the next on both sides (a one-pixel read-back).
#
#   bench/sprites/run_sprites_bench.sh BUILD_DIR
# Knobs (environment): NS ("1000 5000 20000"), FRAMES (120), WARMUP (15), REPS (3: the median of the
# repetitions' medians is printed), BENCH (the shared bench folder, default ../shared/bench beside
# the source tree).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run_sprites_bench.sh BUILD_DIR}
BENCH=${BENCH:-$(cd "$here/../../.." && pwd)/shared/bench}
NS=${NS:-"1000 5000 20000"}
FRAMES=${FRAMES:-120}
WARMUP=${WARMUP:-15}
REPS=${REPS:-3}
ours=$build/bench/sprites_bench
[ -x "$ours" ] || { echo "no $ours (build the sprites_bench target)" >&2; exit 2; }
[ -f "$BENCH/sprite-scene/scene.csv" ] || { echo "no scene in $BENCH/sprite-scene" >&2; exit 2; }
# The peer engine is a Debian package; the project's installer fetches it the first time.
command -v love > /dev/null || "$here/../../scripts/install-deps.sh" love || true
peer=0
if command -v love > /dev/null && [ -f "$BENCH/love-sprites/main.lua" ]; then peer=1; fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
field() { grep -o "$1=[0-9.]*" | head -1 | cut -d= -f2; }

declare -A mine theirs
for mode in full scissor; do
  for n in $NS; do
    a=(); b=()
    for rep in $(seq 1 "$REPS"); do
      a+=("$(SDL_VIDEODRIVER=offscreen "$ours" "$BENCH/sprite-scene" "$mode" "$FRAMES" "$WARMUP" "$n" 2>/dev/null | field median_ms)")
      if [ $peer = 1 ]; then
        extra=""
        [ $mode = scissor ] && extra="ANCHOR_SCISSOR=1"
        b+=("$(env SDL_VIDEODRIVER=offscreen ANCHOR_SYNC=1 $extra love "$BENCH/love-sprites" "$n" immediate "$FRAMES" "$WARMUP" 2>&1 | grep '^RESULT' | field median_ms)")
      fi
    done
    mine[$mode,$n]=$(printf '%s\n' "${a[@]}" | median)
    [ $peer = 1 ] && theirs[$mode,$n]=$(printf '%s\n' "${b[@]}" | median)
  done
done

printf '%-8s %8s %12s %12s %8s\n' mode N "ours ms" "peer ms" ratio
for mode in full scissor; do
  for n in $NS; do
    o=${mine[$mode,$n]}
    if [ $peer = 1 ]; then
      p=${theirs[$mode,$n]}
      printf '%-8s %8s %12.3f %12.3f %8.2f\n' "$mode" "$n" "$o" "$p" "$(awk -v o="$o" -v p="$p" 'BEGIN { print (p > 0 ? o / p : 0) }')"
    else
      printf '%-8s %8s %12.3f %12s %8s\n' "$mode" "$n" "$o" "-" "-"
    fi
  done
done
[ $peer = 1 ] || echo "(the peer engine is not installed here: no ratios)"
