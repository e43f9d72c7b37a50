#!/usr/bin/env bash
# Instructions per frame of the frame benchmark's programs, counted by
# callgrind: each runs in snes-headless for FRAMES frames from power-on, and
# the total instructions of the run over the frames is printed, one program a
# line. Counts are the same from run to run, unlike times.
#
# Usage: scripts/bench_instructions.sh [HEADLESS]
#   HEADLESS    snes-headless binary (default: build/tools/headless/snes-headless)
#   ROM_DIR     test ROMs (default: build/roms of this tree)
#   SHARED_DIR  shared test data folder (default: ../shared beside this tree)
#   FRAMES      frames a run (default: 600)
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
headless=${1:-$REPO_DIR/build/tools/headless/snes-headless}
ROM_DIR=${ROM_DIR:-$REPO_DIR/build/roms}
SHARED_DIR=${SHARED_DIR:-$REPO_DIR/../shared}
FRAMES=${FRAMES:-600}
[[ -x $headless ]] || { echo "bench_instructions: '$headless' is not an executable" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "bench_instructions: valgrind is not installed" >&2; exit 2; }

# "name path" pairs, in the frame benchmark's order.
programs=(
  "game $ROM_DIR/bench_game.sfc"
  "busy $ROM_DIR/bench_busy.sfc"
  "blend $ROM_DIR/bench_blend.sfc"
  "gradient $ROM_DIR/bench_gradient.sfc"
  "wai_8bpp $ROM_DIR/bench_wai_8bpp.sfc"
  "wai_add $ROM_DIR/bench_wai_add.sfc"
  "hdma_gradient $SHARED_DIR/testdata/homebrew/pvsneslib-examples/HDMAGradient.sfc"
  "silent_sound $SHARED_DIR/testdata/homebrew/nesdoug/SNES_11/SNES_11.sfc"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-14s %7s %15s %12s\n' program frames instructions per-frame
for entry in "${programs[@]}"; do
  name=${entry%% *} rom=${entry#* }
  if [[ ! -f $rom ]]; then
    printf '%-14s skipped: no ROM at %s\n' "$name" "$rom"
    continue
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$headless" "$rom" --frames "$FRAMES" \
    >/dev/null 2>"$work/$name.log" || { echo "bench_instructions: $name failed (see below)" >&2; cat "$work/$name.log" >&2; exit 1; }
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/$name.out")
  [[ -n $total ]] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/$name.out")
  printf '%-14s %7d %15d %12d\n' "$name" "$FRAMES" "$total" $((total / FRAMES))
done
