#!/usr/bin/env bash
# Installs everything the build needs and is safe to run again and again.
#
#  - Debian packages (apt is skipped when every one of them is already installed).
#  - SDL3 and Dear ImGui, which Debian 12 does not package: built once from
#    Debian's own source packages into a cache prefix outside the work tree
#    (DEPS_PREFIX, default /var/cache/projdeps) and rebuilt only when their
#    stamp (version, tarball sha256, build options, wrapper hash) changes.
#
# Source tarballs come from $DEPS_SOURCE_DIR when it holds them, else from the
# cache, else from Debian's archive through a private apt state (the machine's
# own package lists are left alone). When the pinned version has left the
# archive, the newest compatible one there is used instead.
#
# Usage: scripts/setup.sh [--print-prefix]
#   --print-prefix  after setting up, print the CMAKE_PREFIX_PATH value on
#                   stdout (nothing else goes to stdout; logs go to stderr).
set -euo pipefail

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS_PREFIX=${DEPS_PREFIX:-/var/cache/projdeps}
PRINT_PREFIX=0
for arg in "$@"; do
  case $arg in
    --print-prefix) PRINT_PREFIX=1 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 0 ;;
    *) echo "setup.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

log() { echo "setup: $*" >&2; }
die() { echo "setup: error: $*" >&2; exit 1; }

# Everything that is not ours goes to stderr, so that stdout carries only the
# prefix path for --print-prefix.
exec 3>&1 1>&2

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || die "not root and no sudo: cannot install packages or write $DEPS_PREFIX"
  SUDO=(sudo)
fi

# --- 1. Debian packages -------------------------------------------------------
APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config xz-utils patch
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxrandr-dev libxss-dev libxtst-dev
  libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev
  libgl-dev libegl-dev libgles-dev libdrm-dev libgbm-dev
  libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev
  libstb-dev libmpg123-dev libflac-dev libvorbis-dev libfreetype-dev libharfbuzz-dev libepoxy-dev fonts-noto-color-emoji
  fonts-lato fonts-noto-cjk fonts-noto-core fonts-symbola
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 mesa-utils sox flac vorbis-tools lame
  zlib1g-dev cc65 util-linux nlohmann-json3-dev unzip
  zenity python3
  curl
  clang libclang-rt-14-dev
)

install_packages() {
  local missing=() pkg status
  local -A installed=()
  # One dpkg-query for all names (it lists the ones it knows, each with its state).
  while read -r pkg status; do
    if [[ $status == ii* ]]; then installed[${pkg%%:*}]=1; fi
  done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
  for pkg in "${APT_PACKAGES[@]}"; do
    [[ -n ${installed[$pkg]:-} ]] || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  log "installing ${#missing[@]} Debian packages: ${missing[*]}"
  local t0=$SECONDS
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run (a second setup, the system's own) holds dpkg's lock for a
  # while: wait for it rather than fail.
  local wait_lock=(-o DPkg::Lock::Timeout=900)
  "${SUDO[@]}" apt-get "${wait_lock[@]}" update -qq
  "${SUDO[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  log "packages installed in $((SECONDS - t0)) s"
}
# Two setups started together take turns: the second finds the packages the
# first installed.
PACKAGE_LOCK=/tmp/setup-packages.lock
if { exec 8>>"$PACKAGE_LOCK"; } 2>/dev/null; then
  chmod a+rw "$PACKAGE_LOCK" 2>/dev/null || true
  if ! flock -n 8; then
    log "waiting for another setup run to install packages (lock $PACKAGE_LOCK)"
    flock 8
  fi
fi
install_packages
exec 8>&-

# --- 2. Pinned third-party sources -------------------------------------------
# Debian source package, version, and the sha256 of every tarball we use.
# (The arrays are read through name references in resolve_sources.)
SDL_SRCPKG=libsdl3
SDL_DEBVER=3.2.10+ds-1
# shellcheck disable=SC2034
SDL_FILES=(libsdl3_3.2.10+ds.orig.tar.xz libsdl3_3.2.10+ds-1.debian.tar.xz)
# shellcheck disable=SC2034
SDL_SHA256=(dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335
            455d6dd4e8bfbe44edb963064534d5bfbe005f1574b260c770f3af49df31b80a)
SDL_FALLBACK_RE='^3\.'            # any SDL 3.x (3.2.x preferred, see pick_fallback)
SDL_PREFER_RE='^3\.2\.'
IMGUI_SRCPKG=imgui
IMGUI_DEBVER=1.92.2b+ds-1
# shellcheck disable=SC2034
IMGUI_FILES=(imgui_1.92.2b+ds.orig.tar.xz)
# shellcheck disable=SC2034
IMGUI_SHA256=(e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48)
IMGUI_FALLBACK_RE='^1\.92\.'
IMGUI_PREFER_RE='^1\.92\.'

SDL_CMAKE_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
  -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF
  -DSDL_OSS=OFF -DSDL_DBUS=ON -DSDL_LIBUDEV=ON -DSDL_RPATH=OFF
)
IMGUI_CMAKE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release)
IMGUI_WRAPPER_DIR="$REPO_DIR/cmake/imgui"

SRC_CACHE="$DEPS_PREFIX/src"
"${SUDO[@]}" mkdir -p "$DEPS_PREFIX"
if [[ ${#SUDO[@]} -gt 0 ]]; then "${SUDO[@]}" chown "$(id -u):$(id -g)" "$DEPS_PREFIX"; fi
mkdir -p "$SRC_CACHE"

# One setup at a time per prefix; a second run waits, then finds the stamps.
exec 9>"$DEPS_PREFIX/.lock"
if ! flock -n 9; then
  log "waiting for another setup run (lock $DEPS_PREFIX/.lock)"
  flock 9
fi
# Leftovers of runs that were killed before their trap ran.
rm -rf "$DEPS_PREFIX"/.work.* "$DEPS_PREFIX"/.apt.* "$DEPS_PREFIX"/.dl.* 2>/dev/null || true

WORK=""
APT_STATE=""
cleanup() {
  [[ -n $WORK ]] && rm -rf "$WORK"
  [[ -n $APT_STATE ]] && rm -rf "$APT_STATE"
  return 0
}
trap cleanup EXIT

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# Upstream version from a Debian version: drop epoch, revision and "+ds" suffix.
upstream_of() { local v=${1#*:}; v=${v%-*}; echo "${v%%+*}"; }

# The machine's Debian mirror, for the private deb-src list: DEBIAN_MIRROR, else
# the archive apt itself is configured with. No host name is assumed.
debian_mirror() {
  if [[ -n ${DEBIAN_MIRROR:-} ]]; then echo "$DEBIAN_MIRROR"; return; fi
  local uri
  # shellcheck disable=SC2016  # apt's own $(FIELD) syntax, not the shell's
  uri=$(apt-get indextargets --format '$(REPO_URI) $(SUITE) $(ORIGIN)' 2>/dev/null |
        awk '$3 == "Debian" && $2 !~ /security/ {print $1; exit}')
  if [[ -z $uri ]]; then
    uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
          tr ' ' '\n' | grep -v security | head -n1 || true)
  fi
  [[ -n $uri ]] || die "no Debian mirror found in apt's configuration; set DEBIAN_MIRROR to the archive URL (the one apt uses for Debian packages)"
  echo "${uri%/}"
}

APTO=()
apt_private_init() {
  [[ -n $APT_STATE ]] && return 0
  APT_STATE=$(mktemp -d "$DEPS_PREFIX/.apt.XXXXXX")
  mkdir -p "$APT_STATE/lists/partial" "$APT_STATE/cache/archives/partial"
  local m; m=$(debian_mirror)
  printf 'deb-src %s trixie main\ndeb-src %s sid main\n' "$m" "$m" > "$APT_STATE/sources.list"
  APTO=(-o "Dir::Etc::sourcelist=$APT_STATE/sources.list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::Lists=$APT_STATE/lists" -o "Dir::Cache=$APT_STATE/cache"
        -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false)
  log "reading Debian source lists from $m (private apt state)"
  apt-get "${APTO[@]}" -qq update >/dev/null || die "apt-get update of the private source lists failed"
}

# Newest version of a source package matching $2, preferring ones matching $3.
pick_fallback() {
  local pkg=$1 any_re=$2 prefer_re=$3 versions best=""
  versions=$(apt-cache "${APTO[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  local v up
  for pass in prefer any; do
    for v in $versions; do
      up=$(upstream_of "$v")
      if [[ $pass == prefer ]]; then [[ $up =~ $prefer_re ]] || continue
      else [[ $up =~ $any_re ]] || continue; fi
      if [[ -z $best ]] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    [[ -n $best ]] && break
  done
  echo "$best"
}

# Finds the tarballs of one source package and sets RESOLVED_VER (Debian
# version), RESOLVED_PATHS and RESOLVED_SHAS. Order: pinned files in
# $DEPS_SOURCE_DIR or the cache; a fallback recorded earlier; the archive.
resolve_sources() {
  local name=$1 srcpkg=$2 debver=$3 any_re=$4 prefer_re=$5
  local -n files=$6 shas=$7
  RESOLVED_VER=$debver RESOLVED_PATHS=() RESOLVED_SHAS=()
  local i f dir ok
  for dir in ${DEPS_SOURCE_DIR:+"$DEPS_SOURCE_DIR"} "$SRC_CACHE"; do
    ok=1; RESOLVED_PATHS=()
    for i in "${!files[@]}"; do
      f="$dir/${files[$i]}"
      if [[ -f $f && $(sha_of "$f") == "${shas[$i]}" ]]; then RESOLVED_PATHS+=("$f")
      else ok=0; break; fi
    done
    if [[ $ok == 1 ]]; then RESOLVED_SHAS=("${shas[@]}"); return 0; fi
  done
  if [[ -n ${DEPS_SOURCE_DIR:-} ]]; then
    log "$name: pinned tarballs not found (or wrong sha256) in DEPS_SOURCE_DIR=$DEPS_SOURCE_DIR"
  fi

  # A fallback version chosen by an earlier run (apt verified it then).
  local rec="$SRC_CACHE/$name.fallback"
  if [[ -f $rec ]]; then
    local line ver="" sha fn
    ok=1; RESOLVED_PATHS=(); RESOLVED_SHAS=()
    while read -r line; do
      case $line in
        version\ *) ver=${line#version } ;;
        file\ *) read -r _ sha fn <<<"$line"
                 if [[ -f $SRC_CACHE/$fn && $(sha_of "$SRC_CACHE/$fn") == "$sha" ]]; then
                   RESOLVED_PATHS+=("$SRC_CACHE/$fn"); RESOLVED_SHAS+=("$sha")
                 else ok=0; fi ;;
      esac
    done <"$rec"
    if [[ $ok == 1 && -n $ver && ${#RESOLVED_PATHS[@]} -gt 0 ]]; then RESOLVED_VER=$ver; return 0; fi
  fi

  apt_private_init
  local dl; dl=$(mktemp -d "$DEPS_PREFIX/.dl.XXXXXX")
  log "$name: downloading source package $srcpkg=$debver"
  if (cd "$dl" && apt-get "${APTO[@]}" -qq source --download-only "$srcpkg=$debver" >/dev/null 2>&1); then
    ok=1
    for i in "${!files[@]}"; do
      f="$dl/${files[$i]}"
      if [[ ! -f $f ]]; then ok=0; log "$name: $srcpkg=$debver lacks ${files[$i]}"; break; fi
      [[ $(sha_of "$f") == "${shas[$i]}" ]] || die "$name: sha256 mismatch for ${files[$i]} from the archive"
    done
    if [[ $ok == 1 ]]; then
      RESOLVED_PATHS=()
      for f in "${files[@]}"; do mv "$dl/$f" "$SRC_CACHE/$f"; RESOLVED_PATHS+=("$SRC_CACHE/$f"); done
      RESOLVED_SHAS=("${shas[@]}")
      rm -rf "$dl"; return 0
    fi
  fi
  rm -rf "${dl:?}"/*

  # The pinned version is gone: take the newest compatible one. apt checks its
  # files against the signed .dsc; we record their sha256 for later runs.
  local ver; ver=$(pick_fallback "$srcpkg" "$any_re" "$prefer_re")
  [[ -n $ver ]] || die "$name: neither $srcpkg=$debver nor a compatible version is in the archive"
  log "$name: pinned $debver is gone from the archive, using $ver"
  (cd "$dl" && apt-get "${APTO[@]}" -qq source --download-only "$srcpkg=$ver" >/dev/null) ||
    die "$name: download of $srcpkg=$ver failed"
  RESOLVED_VER=$ver RESOLVED_PATHS=() RESOLVED_SHAS=()
  {
    echo "version $ver"
    for f in "$dl"/*.orig.tar.* "$dl"/*.debian.tar.*; do
      [[ -f $f && $f != *.asc ]] || continue
      case $name in imgui) [[ $f == *.orig.tar.* ]] || continue ;; esac
      mv "$f" "$SRC_CACHE/"
      f="$SRC_CACHE/$(basename "$f")"
      RESOLVED_PATHS+=("$f"); RESOLVED_SHAS+=("$(sha_of "$f")")
      echo "file ${RESOLVED_SHAS[-1]} $(basename "$f")"
    done
  } >"$rec.tmp"
  mv "$rec.tmp" "$rec"
  rm -rf "$dl"
}

unpack() { # unpack DEST tarballs... (the first is the upstream tarball)
  local dest=$1; shift
  mkdir -p "$dest"
  tar -xf "$1" -C "$dest" --strip-components=1; shift
  local t; for t in "$@"; do tar -xf "$t" -C "$dest"; done
}

# --- 3. SDL3 ------------------------------------------------------------------
resolve_sources sdl3 "$SDL_SRCPKG" "$SDL_DEBVER" "$SDL_FALLBACK_RE" "$SDL_PREFER_RE" SDL_FILES SDL_SHA256
SDL_UPVER=$(upstream_of "$RESOLVED_VER")
SDL_DIR="$DEPS_PREFIX/sdl3-$SDL_UPVER"
SDL_STAMP=$(printf '%s\n' "sdl3 $RESOLVED_VER" "${RESOLVED_SHAS[@]}" "${SDL_CMAKE_OPTIONS[@]}")
if [[ -f $SDL_DIR/.stamp && $(<"$SDL_DIR/.stamp") == "$SDL_STAMP" ]]; then
  :
else
  log "building SDL3 $RESOLVED_VER into $SDL_DIR"
  t0=$SECONDS
  rm -rf "$SDL_DIR"   # a half-built prefix (no stamp) is never reused
  WORK=$(mktemp -d "$DEPS_PREFIX/.work.XXXXXX")
  unpack "$WORK/src" "${RESOLVED_PATHS[@]}"
  if [[ -f $WORK/src/debian/patches/series ]]; then
    while read -r p; do
      p=${p%%#*}; p=${p// /}
      [[ -n $p ]] || continue
      patch -s -d "$WORK/src" -p1 <"$WORK/src/debian/patches/$p"
    done <"$WORK/src/debian/patches/series"
  fi
  cmake -S "$WORK/src" -B "$WORK/b" -G Ninja -Wno-dev --log-level=WARNING \
    -DCMAKE_INSTALL_PREFIX="$SDL_DIR" "${SDL_CMAKE_OPTIONS[@]}" >"$WORK/configure.log" 2>&1 ||
    { tail -n 40 "$WORK/configure.log"; die "SDL3 configure failed"; }
  cmake --build "$WORK/b" -j"$(nproc)" >"$WORK/build.log" 2>&1 ||
    { tail -n 40 "$WORK/build.log"; die "SDL3 build failed"; }
  cmake --install "$WORK/b" >/dev/null
  printf '%s\n' "$SDL_STAMP" >"$SDL_DIR/.stamp"   # written last: marks a complete install
  rm -rf "$WORK"; WORK=""
  log "SDL3 done in $((SECONDS - t0)) s"
fi

# --- 4. Dear ImGui ------------------------------------------------------------
resolve_sources imgui "$IMGUI_SRCPKG" "$IMGUI_DEBVER" "$IMGUI_FALLBACK_RE" "$IMGUI_PREFER_RE" IMGUI_FILES IMGUI_SHA256
IMGUI_UPVER=$(upstream_of "$RESOLVED_VER")
IMGUI_NUMVER=$(sed -E 's/^([0-9]+(\.[0-9]+)*).*/\1/' <<<"$IMGUI_UPVER")
IMGUI_DIR="$DEPS_PREFIX/imgui-$IMGUI_UPVER"
# The wrapper and our patches (cmake/imgui/patches/*.patch, applied in name
# order) are part of the build recipe: any change to them rebuilds ImGui.
WRAPPER_HASH=$(cd "$IMGUI_WRAPPER_DIR" && find . -type f | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -d' ' -f1)
IMGUI_STAMP=$(printf '%s\n' "imgui $RESOLVED_VER" "${RESOLVED_SHAS[@]}" "${IMGUI_CMAKE_OPTIONS[@]}" \
  "wrapper $WRAPPER_HASH" "sdl3 $(sha256sum <"$SDL_DIR/.stamp" | cut -d' ' -f1)")
if [[ -f $IMGUI_DIR/.stamp && $(<"$IMGUI_DIR/.stamp") == "$IMGUI_STAMP" ]]; then
  :
else
  log "building Dear ImGui $RESOLVED_VER into $IMGUI_DIR"
  t0=$SECONDS
  rm -rf "$IMGUI_DIR"
  WORK=$(mktemp -d "$DEPS_PREFIX/.work.XXXXXX")
  unpack "$WORK/src" "${RESOLVED_PATHS[@]}"
  for p in "$IMGUI_WRAPPER_DIR"/patches/*.patch; do
    [[ -f $p ]] || continue
    patch -s -d "$WORK/src" -p1 <"$p" || die "ImGui patch $(basename "$p") does not apply"
  done
  cmake -S "$IMGUI_WRAPPER_DIR" -B "$WORK/b" -G Ninja --log-level=WARNING \
    -DIMGUI_SRC_DIR="$WORK/src" -DIMGUI_VERSION="$IMGUI_NUMVER" -DCMAKE_PREFIX_PATH="$SDL_DIR" \
    -DCMAKE_INSTALL_PREFIX="$IMGUI_DIR" "${IMGUI_CMAKE_OPTIONS[@]}" >"$WORK/configure.log" 2>&1 ||
    { tail -n 40 "$WORK/configure.log"; die "ImGui configure failed"; }
  cmake --build "$WORK/b" -j"$(nproc)" >"$WORK/build.log" 2>&1 ||
    { tail -n 40 "$WORK/build.log"; die "ImGui build failed"; }
  cmake --install "$WORK/b" >/dev/null
  printf '%s\n' "$IMGUI_STAMP" >"$IMGUI_DIR/.stamp"
  rm -rf "$WORK"; WORK=""
  log "Dear ImGui done in $((SECONDS - t0)) s"
fi

if [[ $PRINT_PREFIX == 1 ]]; then
  echo "$SDL_DIR;$IMGUI_DIR" >&3
fi
