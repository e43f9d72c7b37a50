#!/bin/sh
# The program scripts/run.sh starts, with no ROM, opens its launcher under
# the X display and quits from it: a short LNG_SCRIPT waits a few frames and
# quits, and the run must end with the launcher's QUIT result (exit status 0
# after "launcher: action=1"). The configuration goes to a folder of its own
# (--config), so the build folder stays as it was.
# Usage: launcher_smoke.sh <program> <folder>
set -u
program=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder" || exit 1
# In a sanitizer build Mesa's lifetime allocations would read as leaks once
# SDL unloads it, and a program cannot keep it loaded as the test hosts do:
# the leak check of this run is left to the launcher's own tests.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" LNG_SCRIPT="wait:10;quit" \
  timeout -s KILL 300 "$program" --config "$folder/config.ini" >"$folder/run.log" 2>&1
status=$?
cat "$folder/run.log"
if [ $status -ne 0 ]; then
  echo "FAIL: exit status $status (quitting from the launcher exits with 0)"
  exit 1
fi
if ! grep -q "launcher: action=1 " "$folder/run.log"; then
  echo "FAIL: the launcher did not end with its QUIT result (1)"
  exit 1
fi
if ! grep -q "exit: player quit from the launcher" "$folder/run.log"; then
  echo "FAIL: the program did not take the quit"
  exit 1
fi
echo "PASSED"
