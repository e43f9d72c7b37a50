#!/usr/bin/env bash
# The road of a new user, end to end on an X display: a copy of this tree is
# configured and its setup build (build/brazenwing) built, as scripts/run.sh
# does; the setup build opens its launcher with the first-run wizard; the
# launcher's script picks the test ROM (through the desktop's file dialog,
# played by a stand-in zenity that answers with the ROM's path) and presses
# "Generate & rebuild…"; the project's own generator writes src/gen; the
# launcher ends with the relaunch result; the deferred rebuild script builds
# the game in place and starts the rebuilt build/brazenwing with --launcher,
# whose launcher (a game's, without the wizard) opens with the ROM and quits.
#
# The launcher's script is inherited by the rebuilt game, which plays it too:
# the wizard's clicks land harmlessly on the game's dashboard, its first
# screenshot shows that dashboard, and where the setup build had already
# ended the script presses PLAY: the rebuilt game plays the ROM for 30 frames
# (VELMORA_RUN_FRAMES) and exits. Screenshots stay in the folder:
#   setup_media.png      the wizard's media page
#   setup_rom.png        the wizard with the ROM chosen
#   rebuilt_launcher.png the rebuilt game's launcher
#
# Usage: setup_build_e2e.sh <source tree> <CMAKE_PREFIX_PATH, "|"-separated> <test ROM> <folder>
set -u
src=$1
prefix=${2//|/;}
rom_source=$3
run=$4
: "${CMAKE_BUILD_PARALLEL_LEVEL:=4}"
: "${SDL_AUDIO_DRIVER:=dummy}"
export CMAKE_BUILD_PARALLEL_LEVEL SDL_AUDIO_DRIVER

fail() {
  echo "FAIL: $*"
  for log in "$run/setup.log" "$tree/build/velmora_rebuild.log"; do
    [ -f "$log" ] && { echo "---- $log"; tail -n 40 "$log"; }
  done
  exit 1
}

if [ ! -f "$rom_source" ]; then
  echo "test ROM not built ($rom_source): skipped"
  exit 77
fi
rm -rf "$run"
mkdir -p "$run/bin"
tree="$run/game tree"
rom="$run/roms/Test Game (USA).sfc"
mkdir -p "$tree" "$run/roms"
cp "$rom_source" "$rom"

# The tree without build folders, version control or generated sources.
for entry in "$src"/* "$src"/.[!.]*; do
  [ -e "$entry" ] || continue
  case ${entry##*/} in build* | .git | out | src) continue ;; esac
  cp -a "$entry" "$tree/"
done

echo "== configuring and building the setup build"
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DVELMORA_BUILD_BENCH=OFF \
  >"$run/configure.log" 2>&1 || { cat "$run/configure.log"; fail "the copy does not configure"; }
cmake --build "$tree/build" --target brazenwing >"$run/build.log" 2>&1 || {
  tail -n 40 "$run/build.log"
  fail "the setup build does not build"
}
[ ! -d "$tree/src/gen" ] || fail "the copy already holds generated sources"

# The desktop's file dialog: answers with the ROM and notes its arguments.
cat >"$run/bin/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$run/zenity.log"
printf '%s\n' "$rom"
EOF
chmod +x "$run/bin/zenity"

# The wizard's media page is centred in the 1100 x 880 window: "Browse ROM"
# and then "Generate & rebuild…" (positions of this system's texts).
shots="wait:8;shot:$run/first.png;click:323,426;wait:8;shot:$run/second.png;click:373,576;wait:400;"
shots="${shots}shot:$run/third.png;click:970,817;wait:600;quit"
printf 'logical_width=1100\nlogical_height=880\n' >"$tree/build/launcher-window.ini"

echo "== the setup build's launcher"
# A leak check of a program that ends by starting another is left to the
# launcher's own tests, as for the smoke run.
(
  cd "$tree"
  PATH="$run/bin:$PATH" LNG_SCRIPT="$shots" VELMORA_REBUILD_TERMINAL=none VELMORA_RUN_FRAMES=30 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" timeout -s KILL 600 "$tree/build/brazenwing" >"$run/setup.log" 2>&1
)
status=$?
[ $status -eq 0 ] || fail "the setup build ended with status $status"
grep -q "launcher: action=3 " "$run/setup.log" || fail "the launcher did not end with the relaunch result (3)"
grep -q "velmora-codegen: starting deferred rebuild helper" "$run/setup.log" || fail "no rebuild helper was started"
[ -f "$run/first.png" ] && mv "$run/first.png" "$run/setup_media.png"
[ -f "$run/second.png" ] && mv "$run/second.png" "$run/setup_rom.png"
[ -f "$run/third.png" ] && fail "the setup build's launcher was still open after generating"
grep -q -- "--file-selection --title=Select ROM" "$run/zenity.log" || fail "the ROM was not picked through the dialog"
[ -f "$tree/src/gen/dispatch_v2.c" ] || fail "the generator wrote no sources"

echo "== the deferred rebuild and the rebuilt game"
log="$tree/build/velmora_rebuild.log"
for _ in $(seq 1 900); do
  # The rebuilt game's last words: its exit, or a start that failed.
  grep -q "exit: \|Failed to open\|Failed to init" "$log" 2>/dev/null && break
  grep -q "Build failed\|Configure failed" "$log" 2>/dev/null && fail "the rebuild failed"
  sleep 1
done
grep -q "Starting Brazenwing" "$log" || fail "the script did not start the rebuilt game"
grep -q "launcher: opening GUI" "$log" || fail "the rebuilt game did not open its launcher"
grep -q "launcher: action=0 " "$log" || fail "PLAY in the rebuilt game's launcher did not launch"
grep -q "exit: RUN_FRAMES reached after 30 frames" "$log" || fail "the rebuilt game did not play the ROM"
grep -q "is not the one program" "$log" && fail "the rebuilt program is not the generated one for this ROM"
[ -f "$run/first.png" ] && mv "$run/first.png" "$run/rebuilt_launcher.png"
for shot in setup_media setup_rom rebuilt_launcher; do
  [ -s "$run/$shot.png" ] || fail "$shot.png was not taken"
done
rm -f "$run/second.png" "$run/third.png"  # the rebuilt game's copies of the wizard's pictures
echo "screenshots: $run/setup_media.png $run/setup_rom.png $run/rebuilt_launcher.png"
echo "PASSED"
