#!/usr/bin/env bash
# Sets up dependencies, builds everything and runs the whole test suite.
#
# Usage: scripts/test.sh [--sanitize | --tsan | --fuzz]
#   --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in
#               build-sanitize/; any report aborts the test that caused it.
#   --tsan      ThreadSanitizer build in build-tsan/ of the game and launcher
#               model and UI tests only, running the custom music decoder's
#               hand-over test, the launcher's worker-job tests and its mod
#               commit job.
#   --fuzz      libFuzzer targets of the file readers, built with clang in
#               build-fuzz/: each runs FUZZ_SECONDS (default 60) from its seeds
#               and the corpus earlier runs grew (FUZZ_SECONDS=0: each of those
#               inputs once, no more); an input that fails a check is kept in
#               build-fuzz/fuzz/crashes/. FUZZ_TARGETS="a b" runs only those
#               (names without the fuzz_ prefix).
# Extra CTest arguments can be given in CTEST_ARGS (e.g. CTEST_ARGS="-R Rom").
# The builds use CMAKE_BUILD_PARALLEL_LEVEL jobs and the test run
# CTEST_PARALLEL_LEVEL, each every processor when it is not set.
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SANITIZE=0
TSAN=0
FUZZ=0
for arg in "$@"; do
  case $arg in
    --sanitize) SANITIZE=1 ;;
    --tsan) TSAN=1 ;;
    --fuzz) FUZZ=1 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

PREFIX_PATH=$("$REPO_DIR/scripts/setup.sh" --print-prefix)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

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
  cmake --build "$BUILD_DIR" --target test_game test_launcher_model test_launcher_ui
  cd "$BUILD_DIR"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --output-on-failure \
    -R '^(CustomMusic\.DecodeHandOverDropsAResultNoLongerWanted|ModelJobTest\..*|ModelBiosTest\..*|ModPreparation\..*|CommitTest\..*)$' \
    ${CTEST_ARGS:-}
  exit $?
fi

if [[ $FUZZ == 1 ]]; then
  if ! command -v clang++ > /dev/null || ! command -v clang > /dev/null; then
    echo "test.sh: --fuzz needs clang and libFuzzer (Debian: clang libclang-rt-14-dev)" >&2
    exit 2
  fi
  BUILD_DIR="$REPO_DIR/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX_PATH" \
    -DVELMORA_FUZZ=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_LTO=OFF
  cmake --build "$BUILD_DIR" --target fuzz_targets
  SECONDS_EACH=${FUZZ_SECONDS:-60}
  OUT="$BUILD_DIR/fuzz"
  mkdir -p "$OUT/crashes"
  STATUS=0
  for seeds in "$OUT"/*.seeds; do
    name=$(basename "$seeds" .seeds)
    if [[ -n ${FUZZ_TARGETS:-} && " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
    mkdir -p "$OUT/corpus/$name"
    mapfile -t dirs < "$seeds"
    log="$OUT/$name.log"
    # The fuzzer's own time bound, and a hard one above it.
    if [[ $SECONDS_EACH == 0 ]]; then bound=(-runs=0); else bound=(-max_total_time="$SECONDS_EACH"); fi
    if timeout --kill-after=30 $((SECONDS_EACH + 300)) "$BUILD_DIR/tests/fuzz/fuzz_$name" \
        "${bound[@]}" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$OUT/crashes/$name-" "$OUT/corpus/$name" "${dirs[@]}" > "$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "fuzz_$name: no report in ${SECONDS_EACH} s, ${runs:-?} runs"
    else
      echo "fuzz_$name: REPORT, see $log"
      STATUS=1
    fi
  done
  exit $STATUS
fi

cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX_PATH" "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR"

# Window and GL tests run headless: SDL's offscreen video driver renders
# through EGL without an X server; audio goes to the dummy driver.
export SDL_VIDEO_DRIVER=offscreen
export SDL_AUDIO_DRIVER=dummy
if [[ $SANITIZE == 1 ]]; then
  # Mesa and the GL driver stack keep some allocations for the process
  # lifetime; only those libraries are exempt from leak reports.
  # intercept_tls_get_addr=0: gcc 12's runtime guesses the extent of a
  # thread-local block of a library loaded at run time (LLVM's, loaded by the
  # GL driver) from the 16 bytes before it. This glibc takes the block from
  # malloc, and when it is the first chunk of a page those bytes are the
  # allocator's chunk header: the leak check at exit then scans from an
  # address made of it and crashes. Every other such block it gives no extent
  # at all, so the leak check loses nothing by the setting.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$REPO_DIR/scripts/lsan.supp:print_suppressions=0"
fi

cd "$BUILD_DIR"
# shellcheck disable=SC2086
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)} ctest --output-on-failure ${CTEST_ARGS:-}
