#!/usr/bin/env bash
# Builds rastergate.dll and rastergate.exe for 32-bit Windows with mingw-w64 and runs their tests
# under wine. Steps: setup (toolchain, wine, deb-src), deps (static libraries cross-built from
# Debian's source packages, cached by version), build, test (under wine, the dialog in Xvfb).
# With no argument, all of them.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(pwd)
host=i686-w64-mingw32
build="$root/build/windows"
cache="${RG_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rastergate-windows}"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

apt_install() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

setup() {
  local changed=0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    changed=1
  fi
  # Source packages of the release, from the mirror the system already uses.
  local src=/etc/apt/sources.list.d/rastergate-src.sources
  if [ ! -f "$src" ]; then
    local list=/etc/apt/sources.list.d/debian.sources uri keyring
    uri=$(awk '/^URIs:/ {print $2; exit}' "$list" 2>/dev/null || true)
    keyring=$(awk '/^Signed-By:/ {print $2; exit}' "$list" 2>/dev/null || true)
    {
      printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n' \
        "${uri:-http://deb.debian.org/debian}"
      # apt refuses two entries for one mirror with different keyrings.
      if [ -n "$keyring" ]; then printf 'Signed-By: %s\n' "$keyring"; fi
    } | $sudo tee "$src" >/dev/null
    changed=1
  fi
  if ((changed)); then $sudo apt-get update -qq; fi
  apt_install g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 \
    libz-mingw-w64-dev dpkg-dev cmake ninja-build make
  apt_install wine wine32 xvfb xauth
}

# The version of a source package in the configured release.
source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2; exit}'
}

# Static libraries for i686 Windows, built from Debian's source packages of the release into
# $cache/<versions>/, so that a second run only checks the key.
deps() {
  local key=""
  for p in tiff libpng1.6 libjpeg-turbo lcms2 googletest; do
    key+="$p=$(source_version "$p");"
  done
  key+="mingw=$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-posix)"
  local id
  id=$(printf '%s' "$key" | sha256sum | cut -c1-16)
  prefix="$cache/$id"
  if [ -f "$prefix/.complete" ]; then return; fi
  echo "Cross-building the dependencies into $prefix ($key)"
  rm -rf "$prefix"
  local work="$cache/src-$id"
  rm -rf "$work" && mkdir -p "$work" "$prefix"
  (cd "$work" && apt-get source -qq --download-only \
    tiff/bookworm libpng1.6/bookworm libjpeg-turbo/bookworm lcms2/bookworm googletest/bookworm)
  for dsc in "$work"/*.dsc; do
    (cd "$work" && dpkg-source -x --skip-patches "$dsc" >/dev/null 2>&1 ||
      dpkg-source -x "$dsc" >/dev/null)
  done
  local jobs=${RG_JOBS:-6}
  local toolchain="$root/cmake/mingw-i686.cmake"
  cmake_dep() {
    local name=$1 dir=$2
    shift 2
    cmake -S "$dir" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
      -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$work/build-$name" -j "$jobs" >/dev/null
    cmake --install "$work/build-$name" >/dev/null
  }
  cmake_dep jpeg "$(echo "$work"/libjpeg-turbo-*/)" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
    -DWITH_TURBOJPEG=OFF
  cmake_dep png "$(echo "$work"/libpng1.6-*/)" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT=/usr/$host
  cmake_dep tiff "$(echo "$work"/tiff-*/)" -Dzlib=ON -Djpeg=ON -Dlzma=OFF -Dzstd=OFF \
    -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg12=OFF -Dcxx=OFF \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -DZLIB_ROOT=/usr/$host
  cmake_dep gtest "$(echo "$work"/googletest-*/)" -Dgtest_disable_pthreads=OFF
  (
    cd "$(echo "$work"/lcms2-*/)"
    ./configure -q --host=$host --disable-shared --enable-static --prefix="$prefix" \
      CC=$host-gcc-posix >/dev/null
    make -s -j "$jobs" >/dev/null
    make -s install >/dev/null
  )
  rm -rf "$work"
  touch "$prefix/.complete"
}

# The cross-build, against the dependencies and with the resource tools of the Linux ci build.
build() {
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j "${RG_JOBS:-6}" --target rg_embed_resources rg_icc_profiles \
    rastergate rastergate_module >/dev/null
  # Found libraries are cached: a new set of dependencies needs a fresh configuration.
  if ! grep -qs "^RG_WINDOWS_DEPS:PATH=$prefix\$" "$build/CMakeCache.txt"; then
    rm -f "$build/CMakeCache.txt"
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DRG_WERROR=ON -DRG_WINDOWS_DEPS="$prefix" \
    -DRG_HOST_BUILD="$root/build/ci" -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
  cmake --build "$build" -j "${RG_JOBS:-6}"
}

# What the Linux build makes of every corpus file: <file>.qnd, or <file>.error holding the
# message of a failed import. The corpus test under wine compares against these.
corpus_reference() {
  local corpus="$root/../shared/corpus" out="$build/corpus-reference"
  rm -rf "$out"
  [ -d "$corpus" ] || return 0
  (
    cd "$corpus"
    find . -type f \( -name '*.tif' -o -name '*.tiff' \) | sort | while read -r f; do
      mkdir -p "$out/$(dirname "$f")"
      if ! "$root/build/ci/bin/rastergate" import --force "$f" "$out/$f.qnd" 2>"$out/$f.log" >/dev/null
      then
        sed -n 's/^rastergate: import failed ([^)]*): //p' "$out/$f.log" >"$out/$f.error"
      fi
      rm -f "$out/$f.log"
    done
  )
}

# The tests under wine, in a wine prefix of this run's own.
run_tests() {
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  local status=0
  ctest --test-dir "$build" -LE display -j 8 --timeout 600 --output-on-failure || status=1
  # A wine session started without a display cannot show windows: let it end first.
  wineserver -w
  xvfb-run -a ctest --test-dir "$build" -L display --timeout 120 --output-on-failure || status=1
  wineserver -w
  return $status
}

case "${1:-all}" in
  setup) setup ;;
  deps) deps ;;
  build)
    deps
    build
    ;;
  test)
    deps
    corpus_reference
    run_tests
    ;;
  all)
    setup
    deps
    build
    corpus_reference
    run_tests
    ;;
  *) echo "usage: $0 [setup|deps|build|test|all]" >&2; exit 2 ;;
esac
