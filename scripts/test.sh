#!/usr/bin/env bash
# Sets up dependencies, builds everything and runs the whole test suite.
#
# Usage: scripts/test.sh [--sanitize | --tsan]
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in
#               build-sanitize/; any report aborts the test that caused it.
#   --tsan      ThreadSanitizer build in build-tsan/ of the game and launcher
#               model and UI tests only, running the custom music decoder's
#               hand-over test, the launcher's worker-job tests and its mod
#               commit job.
# Extra CTest arguments can be given in CTEST_ARGS (e.g. CTEST_ARGS="-R Rom").
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SANITIZE=0
TSAN=0
for arg in "$@"; do
  case $arg in
    --sanitize) SANITIZE=1 ;;
    --tsan) TSAN=1 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

PREFIX_PATH=$("$REPO_DIR/scripts/setup.sh" --print-prefix)

BUILD_DIR="$REPO_DIR/build"
CMAKE_ARGS=()
if [[ $SANITIZE == 1 ]]; then
  BUILD_DIR="$REPO_DIR/build-sanitize"
  CMAKE_ARGS+=(-DVELMORA_SANITIZE=ON)
fi

if [[ $TSAN == 1 ]]; then
  BUILD_DIR="$REPO_DIR/build-tsan"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX_PATH" -DVELMORA_TSAN=ON \
    -DVELMORA_BUILD_BENCH=OFF
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target test_game test_launcher_model test_launcher_ui
  cd "$BUILD_DIR"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --output-on-failure \
    -R '^(CustomMusic\.DecodeHandOverDropsAResultNoLongerWanted|ModelJobTest\..*|ModelBiosTest\..*|ModPreparation\..*|CommitTest\..*)$' \
    ${CTEST_ARGS:-}
  exit $?
fi

cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX_PATH" "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"

# Window and GL tests run headless: SDL's offscreen video driver renders
# through EGL without an X server; audio goes to the dummy driver.
export SDL_VIDEO_DRIVER=offscreen
export SDL_AUDIO_DRIVER=dummy
if [[ $SANITIZE == 1 ]]; then
  # Mesa and the GL driver stack keep some allocations for the process
  # lifetime; only those libraries are exempt from leak reports.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$REPO_DIR/scripts/lsan.supp:print_suppressions=0"
fi

cd "$BUILD_DIR"
# shellcheck disable=SC2086
ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
