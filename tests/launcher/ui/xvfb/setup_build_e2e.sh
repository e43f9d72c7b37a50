#!/usr/bin/env bash
# The road of a new user, end to end on an X display: a copy of this tree is
# configured and its setup build (build/brazenwing) built, as scripts/run.sh
# does; the setup build opens its launcher with the first-run wizard.
#
# First a mistake people make: the desktop's file dialog (a stand-in zenity
# that answers from a list) gives a text file named like a ROM; "Generate &
# rebuild…" runs the project's own generator, which refuses it, and the
# wizard shows its reason; that launcher is quit. Then the road: the next
# start's wizard picks the test ROM, generates and rebuilds; the launcher ends
# with the relaunch result; the deferred rebuild script builds the game in
# place and starts the rebuilt build/brazenwing with --launcher, whose
# launcher (a game's, without the wizard) opens with the ROM.
#
# The launcher's script is inherited by the rebuilt game, which plays it too:
# the wizard's clicks land harmlessly on the game's dashboard, its first
# screenshot shows that dashboard, and where the setup build had already
# ended the script opens the Mods page, goes back and presses PLAY: the
# rebuilt game plays the ROM for 30 frames (VELMORA_RUN_FRAMES) with no sound
# device (the disk driver's file cannot be opened) and no pad, says so on
# screen, and exits. Last, the keyboard test runs on the rebuilt program: with
# the first-start settings and no pad a held key moves work RAM as the pad
# button does. Screenshots stay in the folder:
#   setup_media.png      the wizard's media page
#   setup_refused.png    the wizard with the generator's reason for the text file
#   setup_rom.png        the wizard with the ROM chosen
#   rebuilt_launcher.png the rebuilt game's launcher
#   rebuilt_mods.png     its Mods page with the built-in package
#   rebuilt_game.ppm     a frame of the game with the "No sound device found" caption
#                        (also rebuilt_game.png where ImageMagick's convert is installed)
#
# Usage: setup_build_e2e.sh <source tree> <CMAKE_PREFIX_PATH, "|"-separated> <test ROM> <folder>
#                           [<keyboard test program, or - for none>]
set -u
src=$1
prefix=${2//|/;}
rom_source=$3
run=$4
keyboard_test=${5:--}
: "${CMAKE_BUILD_PARALLEL_LEVEL:=4}"
export CMAKE_BUILD_PARALLEL_LEVEL
# No sound device: the disk driver writes its sound to a file, and a folder in
# that file's place cannot be opened, whoever runs the test.
SDL_AUDIO_DRIVER=disk
SDL_AUDIO_DISK_OUTPUT_FILE="$run/no sound device"
export SDL_AUDIO_DRIVER SDL_AUDIO_DISK_OUTPUT_FILE

fail() {
  echo "FAIL: $*"
  for log in "$run/refused.log" "$run/setup.log" "$tree/build/velmora_rebuild.log"; do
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
text="$run/roms/shopping.sfc"
mkdir -p "$tree" "$run/roms" "$SDL_AUDIO_DISK_OUTPUT_FILE"
cp "$rom_source" "$rom"
printf 'eggs, milk, bread, two lemons and a bag of flour\n..\n' >"$text"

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

# The desktop's file dialog: answers with the next file of its list (the last
# one again once the list is used up) and notes its arguments.
printf '%s\n' "$text" "$rom" >"$run/dialog-answers"
cat >"$run/bin/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$run/zenity.log"
head -n 1 "$run/dialog-answers"
if [ "\$(wc -l < "$run/dialog-answers")" -gt 1 ]; then sed -i 1d "$run/dialog-answers"; fi
EOF
chmod +x "$run/bin/zenity"
printf 'logical_width=1100\nlogical_height=880\n' >"$tree/build/launcher-window.ini"

# The wizard's media page is centred in the 1100 x 880 window: "Browse ROM"
# and then "Generate & rebuild…" (positions of this system's texts); the
# rebuilt game's header has "Mods" (and then "< Back") top right.
browse=click:323,426
generate=click:373,576
mods=click:1021,47

# The setup build's launcher with the script $1, its output to $2. A leak
# check of a program that ends by starting another is left to the launcher's
# own tests, as for the smoke run.
setup_build() {
  (
    cd "$tree" || exit 1
    PATH="$run/bin:$PATH" LNG_SCRIPT="$1" VELMORA_REBUILD_TERMINAL=none VELMORA_RUN_FRAMES=30 \
      VELMORA_SCREENSHOT="$run/rebuilt_game.ppm" VELMORA_SCREENSHOT_FRAME=20 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" timeout -s KILL 600 "$tree/build/brazenwing" >"$2" 2>&1
  )
}

echo "== the setup build's launcher, given a file that is no ROM"
setup_build "wait:8;$browse;wait:8;$generate;wait:300;shot:$run/setup_refused.png;quit" "$run/refused.log"
status=$?
[ $status -eq 0 ] || fail "the setup build ended with status $status"
grep -q "launcher: action=1 " "$run/refused.log" || fail "the launcher did not quit"
# The wizard refuses the file itself (its line says why and the button stays
# grey), so the generator never runs on it.
grep -q "velmora generate" "$run/refused.log" && fail "the generator ran on the text file"
[ -s "$run/setup_refused.png" ] || fail "the wizard with the refused file was not shot"
[ ! -d "$tree/src/gen" ] || fail "the refused file left generated sources"
grep -qs shopping "$tree/build/rom.cfg" && fail "the refused file is remembered for the next start"

echo "== the setup build's launcher"
shots="wait:8;shot:$run/first.png;$browse;wait:8;shot:$run/second.png;$generate;wait:400;"
shots="${shots}shot:$run/third.png;$mods;wait:8;shot:$run/fourth.png;$mods;wait:8;click:970,817;wait:600;quit"
setup_build "$shots" "$run/setup.log"
status=$?
[ $status -eq 0 ] || fail "the setup build ended with status $status"
grep -q "launcher: action=3 " "$run/setup.log" || fail "the launcher did not end with the relaunch result (3)"
grep -q "velmora-codegen: starting deferred rebuild helper" "$run/setup.log" || fail "no rebuild helper was started"
grep -q "velmora-codegen: no terminal to show the rebuild in" "$run/setup.log" ||
  fail "the setup build did not say where the rebuild went"
[ -f "$run/first.png" ] && mv "$run/first.png" "$run/setup_media.png"
[ -f "$run/second.png" ] && mv "$run/second.png" "$run/setup_rom.png"
[ -f "$run/third.png" ] && fail "the setup build's launcher was still open after generating"
[ "$(grep -c -- "--file-selection --title=Select ROM" "$run/zenity.log")" -ge 2 ] ||
  fail "the files were not picked through the dialog"
[ -f "$tree/src/gen/dispatch_v2.c" ] || fail "the generator wrote no sources"

echo "== the deferred rebuild and the rebuilt game"
log="$tree/build/velmora_rebuild.log"
for _ in $(seq 1 900); do
  # The rebuilt game's last words: its exit, or a start that failed (no
  # sound device is no failure: the game plays on).
  grep -q "exit: \|Failed to create\|Failed to init\|renderer init FAILED" "$log" 2>/dev/null && break
  grep -q "Build failed\|Configure failed" "$log" 2>/dev/null && fail "the rebuild failed"
  sleep 1
done
grep -q "Starting Brazenwing" "$log" || fail "the script did not start the rebuilt game"
grep -q "launcher: opening GUI" "$log" || fail "the rebuilt game did not open its launcher"
grep -q "launcher: action=0 " "$log" || fail "PLAY in the rebuilt game's launcher did not launch"
grep -q "exit: RUN_FRAMES reached after 30 frames" "$log" || fail "the rebuilt game did not play the ROM"
grep -q "the game plays without sound" "$log" || fail "the rebuilt game did not say it plays without sound"
grep -q "is not the one program" "$log" && fail "the rebuilt program is not the generated one for this ROM"
[ -f "$run/first.png" ] && mv "$run/first.png" "$run/rebuilt_launcher.png"
[ -f "$run/fourth.png" ] && mv "$run/fourth.png" "$run/rebuilt_mods.png"
for shot in setup_media.png setup_refused.png setup_rom.png rebuilt_launcher.png rebuilt_mods.png rebuilt_game.ppm; do
  [ -s "$run/$shot" ] || fail "$shot was not taken"
done
# Only ImageMagick's own convert turns the frame into a PNG; a stand-in of that name may not.
if convert -version 2>/dev/null | grep -q ImageMagick; then
  convert "$run/rebuilt_game.ppm" "$run/rebuilt_game.png" || fail "the game's frame is no picture"
fi
rm -f "$run/second.png" "$run/third.png"  # the rebuilt game's copies of the wizard's pictures

if [ "$keyboard_test" != - ]; then
  echo "== the rebuilt game's keyboard"
  VELMORA_TEST_GAME="$tree/build/brazenwing" "$keyboard_test" --gtest_filter='FirstGame.*' >"$run/keyboard.log" 2>&1 ||
    { tail -n 40 "$run/keyboard.log"; fail "the keyboard does not play the rebuilt game"; }
  grep -q "\[  PASSED  \] [1-9][0-9]* test" "$run/keyboard.log" ||
    { cat "$run/keyboard.log"; fail "the keyboard test did not run"; }
fi
echo "screenshots: $run/setup_media.png $run/setup_refused.png $run/setup_rom.png"
echo "             $run/rebuilt_launcher.png $run/rebuilt_mods.png $run/rebuilt_game.ppm"
echo "PASSED"
