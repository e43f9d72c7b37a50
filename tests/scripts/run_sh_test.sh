#!/bin/sh
# scripts/run.sh builds every program of the tree and starts build/brazenwing,
# and the README names the programs where the build puts them.
# Usage: run_sh_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
fail() { echo "FAIL: $*"; exit 1; }

# run.sh in a copy of the scripts folder, with stand-ins for the set-up
# script and cmake that note what they were asked.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/run.sh" "$work/tree/scripts/run.sh"
printf '#!/bin/sh\necho /prefix\n' >"$work/tree/scripts/setup.sh"
cat >"$work/bin/cmake" <<EOS
#!/bin/sh
echo "\$*" >>"$work/cmake.log"
mkdir -p "$work/tree/build"
printf '#!/bin/sh\necho "started \$@"\n' >"$work/tree/build/brazenwing"
chmod +x "$work/tree/build/brazenwing"
EOS
chmod +x "$work/tree/scripts/run.sh" "$work/tree/scripts/setup.sh" "$work/bin/cmake"
out=$(PATH="$work/bin:$PATH" timeout 60 "$work/tree/scripts/run.sh" --launcher game.sfc) || fail "run.sh failed: $out"
[ "$out" = "started --launcher game.sfc" ] || fail "run.sh did not start build/brazenwing with its arguments: $out"
grep -q -- "--build $work/tree/build .*--target programs\$" "$work/cmake.log" ||
  fail "run.sh does not build the target of every program: $(cat "$work/cmake.log")"

# The number of jobs is left to CMAKE_BUILD_PARALLEL_LEVEL (which cmake reads
# itself) or to ninja: run.sh names none.
grep -- "--build" "$work/cmake.log" | grep -qE -- "(^| )-j" &&
  fail "run.sh forces a number of jobs over CMAKE_BUILD_PARALLEL_LEVEL: $(cat "$work/cmake.log")"

# The programs that target builds, as paths below build/.
command -v ninja >/dev/null 2>&1 && [ -f "$build/build.ninja" ] || { echo "not a Ninja build: skipped"; exit 77; }
inputs=$(ninja -C "$build" -t query programs | sed -n '/input:/,/outputs:/p' | sed 's/^ *//')
for program in brazenwing app/brazenwing-interp tools/headless/snes-headless; do
  printf '%s\n' "$inputs" | grep -qx "$program" || fail "target programs does not build build/$program"
done
# Every program path the README names is one of them.
named=$(grep -o 'build/[A-Za-z0-9_/.-]*' "$src/README.md" | grep -E '/(brazenwing|brazenwing-interp|snes-headless)$' | sort -u)
[ -n "$named" ] || fail "the README names no program"
for path in $named; do
  printf '%s\n' "$inputs" | grep -qx "${path#build/}" || fail "the README names $path, which the build does not make"
done
echo "PASSED"
