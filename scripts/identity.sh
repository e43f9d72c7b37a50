#!/usr/bin/env bash
# Checks that a change leaves every program's results as they were. Each test
# ROM and each ROM of the shared test data runs in snes-headless for 300 and
# for 1,000 frames; the results noted are the work RAM CRC, the CRC of every
# frame drawn, and a digest of each file of the state dump at the end
# (picture, WRAM, VRAM, CGRAM, OAM, SRAM, registers, DMA, APU, coprocessors).
#
# Usage: scripts/identity.sh record HEADLESS REFERENCE
#          runs a build from before the change and writes the reference file
#        scripts/identity.sh check HEADLESS REFERENCE
#          runs a build with the change and compares; exit 1 on any difference
# HEADLESS is a snes-headless binary. The same ROM files serve both steps:
#   ROM_DIR     test ROMs (default: build/roms of this tree)
#   SHARED_DIR  shared test data folder (default: ../shared beside this tree)
#   FRAMES      frame counts (default: "300 1000")
#   JOBS        runs at a time (default: 4)
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One run: prints "KEY frames=N ITEM VALUE" lines.
if [[ ${1:-} == --one ]]; then
  headless=$2 rom=$3 key=$4 frames=$5
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
  out=$("$headless" "$rom" --frames "$frames" --frame-crc --dump-state "$work/end" 2>/dev/null) || status=$?
  echo "$key frames=$frames status $status"
  for item in wram_crc32 frames_crc32; do
    value=$(sed -n "s/.*$item=\([0-9A-F]*\).*/\1/p" <<<"$out")
    echo "$key frames=$frames $item ${value:-none}"
  done
  for file in "$work"/end.*; do
    [[ -e $file ]] || continue
    echo "$key frames=$frames ${file##*/end.} $(sha256sum "$file" | cut -c1-32)"
  done
  exit 0
fi

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
[[ $# -eq 3 ]] || usage
mode=$1 headless=$2 reference=$3
[[ $mode == record || $mode == check ]] || usage
[[ -x $headless ]] || { echo "identity: '$headless' is not an executable" >&2; exit 2; }
headless=$(cd "$(dirname "$headless")" && pwd)/$(basename "$headless")

ROM_DIR=${ROM_DIR:-$REPO_DIR/build/roms}
SHARED_DIR=${SHARED_DIR:-$REPO_DIR/../shared}
FRAMES=${FRAMES:-300 1000}
JOBS=${JOBS:-4}

# "path key" pairs: test ROMs by name, shared ROMs by their path in the data folder.
list=$(mktemp)
result=$(mktemp)
trap 'rm -f "$list" "$result"' EXIT
found=0
for rom in "$ROM_DIR"/*.sfc; do
  [[ -e $rom ]] || continue
  for n in $FRAMES; do printf '%s\0%s\0%s\0' "$rom" "roms/${rom##*/}" "$n" >>"$list"; done
  found=$((found + 1))
done
if [[ -d $SHARED_DIR/testdata ]]; then
  while IFS= read -r -d '' rom; do
    for n in $FRAMES; do printf '%s\0%s\0%s\0' "$rom" "testdata/${rom#"$SHARED_DIR"/testdata/}" "$n" >>"$list"; done
    found=$((found + 1))
  done < <(find "$SHARED_DIR/testdata" -type f \( -iname '*.sfc' -o -iname '*.smc' \) -print0 | sort -z)
else
  echo "identity: no shared test data at $SHARED_DIR/testdata; test ROMs only" >&2
fi
[[ $found -gt 0 ]] || { echo "identity: no ROMs found (ROM_DIR=$ROM_DIR)" >&2; exit 2; }

xargs -0 -n 3 -P "$JOBS" bash "$0" --one "$headless" <"$list" | LC_ALL=C sort >"$result"

if [[ $mode == record ]]; then
  cp "$result" "$reference"
  echo "identity: recorded $found ROMs ($(wc -l <"$result") results) in $reference"
  exit 0
fi
if diff -u "$reference" "$result" >&2; then
  echo "identity: $found ROMs, all $(wc -l <"$result") results as recorded"
else
  echo "identity: results differ from $reference (above: - recorded, + now)" >&2
  exit 1
fi
