#!/usr/bin/env bash
# Sets up dependencies, builds every program into build/ (build/brazenwing,
# build/app/brazenwing-interp, build/tools/headless/snes-headless; not the tests)
# and runs build/brazenwing with the given arguments.  Usage: scripts/run.sh [args...]
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="$REPO_DIR/build"

PREFIX_PATH=$("$REPO_DIR/scripts/setup.sh" --print-prefix)
cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX_PATH" >/dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, when set, limits the jobs (cmake reads it
# itself); otherwise ninja picks its own number.
cmake --build "$BUILD_DIR" --target programs
exec "$BUILD_DIR/brazenwing" "$@"
