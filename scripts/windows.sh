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
# The release whose source packages the dependencies are built from, and the apt entry for them.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
src_entry=/etc/apt/sources.list.d/rastergate-src.sources

apt_install() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    # A fresh machine may have no package lists yet.
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -print -quit)" ]; then
      $sudo apt-get update -qq
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

# The release's own archive as this machine's apt configuration names it: "URI KEYRING" (the
# keyring may be empty) of the first entry for the release's suite with the main component,
# from the deb822 .sources files or the one-line .list files.
release_archive() {
  local codename=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_entry" ] || continue
    awk -v want="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") &&
            (" " components " ") ~ / main / && uri != "") {
          print uri, keyring; found = 1; exit
        }
        types = suites = components = uri = keyring = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); components = $0 }
      /^URIs:/ { uri = $2 }
      /^Signed-By:/ { keyring = $2 }
      END { if (!found) flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v want="$codename" '
      $1 != "deb" { next }
      {
        keyring = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        main = 0
        for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
        if ($(i + 1) == want && main) { print $i, keyring; exit }
      }' "$f"
  done
}

setup() {
  # The Linux build's packages first: the Windows build runs its resource tools.
  bash "$root/scripts/setup.sh"
  local changed=0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    changed=1
  fi
  # Source packages of the release, from the archive the system already uses for it.
  local entry uri keyring
  entry=$(release_archive "$codename" | head -n 1)
  read -r uri keyring <<<"$entry" || true
  if [ -z "$uri" ]; then
    echo "No archive for $codename in the apt configuration: cannot fetch source packages" >&2
    exit 1
  fi
  local wanted
  wanted=$(
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$codename"
    # apt refuses two entries for one archive with different keyrings.
    if [ -n "$keyring" ]; then printf 'Signed-By: %s\n' "$keyring"; fi
  )
  if [ "$(cat "$src_entry" 2>/dev/null)" != "$wanted" ]; then
    printf '%s\n' "$wanted" | $sudo tee "$src_entry" >/dev/null
    changed=1
  fi
  if ((changed)) || [ -z "$(apt-cache showsrc --only-source tiff 2>/dev/null)" ]; then
    $sudo apt-get update -qq
  fi
  apt_install g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 \
    libz-mingw-w64-dev dpkg-dev cmake ninja-build make
  apt_install wine wine32 xvfb xauth
}

# The version of a source package in the configured release.
source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2; exit}'
}

# Static libraries for i686 Windows, built from Debian's source packages of the release with the
# packages' own patches applied, into $cache/<key>/, so that a second run only checks the key.
# The key covers the package versions, the compilers, the toolchain file and this recipe, so a
# cache made by any other recipe (one that skipped the patches, say) is never taken.
deps() {
  local key=""
  for p in tiff libpng1.6 libjpeg-turbo lcms2 googletest; do
    key+="$p=$(source_version "$p");"
  done
  key+="mingw=$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-posix);"
  key+="zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev);"
  key+="toolchain=$(sha256sum <"$root/cmake/mingw-i686.cmake" | cut -c1-16);"
  key+="recipe=$(declare -f deps | sha256sum | cut -c1-16)"
  local id
  id=$(printf '%s' "$key" | sha256sum | cut -c1-16)
  prefix="$cache/$id"
  if [ "$(cat "$prefix/.complete" 2>/dev/null)" = "$key" ]; then return; fi
  echo "Cross-building the dependencies into $prefix ($key)"
  rm -rf "$prefix"
  local work="$cache/src-$id"
  rm -rf "$work" && mkdir -p "$work" "$prefix"
  (cd "$work" && apt-get source -qq --download-only \
    "tiff/$codename" "libpng1.6/$codename" "libjpeg-turbo/$codename" "lcms2/$codename" \
    "googletest/$codename")
  local dsc dir applied listed
  for dsc in "$work"/*.dsc; do
    dir="$work/$(awk '/^Source:/ {print $2; exit}' "$dsc")"
    dpkg-source -x "$dsc" "$dir" >/dev/null
    # Every patch of the package's series must be in the tree that is built.
    listed=$(sed -n '/^[^#[:space:]]/p' "$dir/debian/patches/series" 2>/dev/null | wc -l)
    applied=$(wc -l <"$dir/.pc/applied-patches" 2>/dev/null || echo 0)
    if [ "$listed" -ne "$applied" ]; then
      echo "$(basename "$dsc"): $applied of $listed patches applied" >&2
      return 1
    fi
    printf '%s: %s patches\n' "$(basename "$dsc")" "$applied" >>"$prefix/.patches"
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
  cmake_dep jpeg "$work/libjpeg-turbo" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
    -DWITH_TURBOJPEG=OFF
  cmake_dep png "$work/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT=/usr/$host
  cmake_dep tiff "$work/tiff" -Dzlib=ON -Djpeg=ON -Dlzma=OFF -Dzstd=OFF \
    -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg12=OFF -Dcxx=OFF \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -DZLIB_ROOT=/usr/$host
  cmake_dep gtest "$work/googletest" -Dgtest_disable_pthreads=OFF
  (
    cd "$work/lcms2"
    ./configure -q --host=$host --disable-shared --enable-static --prefix="$prefix" \
      CC=$host-gcc-posix CFLAGS="-O2 -msse2 -mfpmath=sse" >/dev/null
    make -s -j "$jobs" >/dev/null
    make -s install >/dev/null
  )
  rm -rf "$work"
  printf '%s' "$key" >"$prefix/.complete"
}

# The cross-build, against the dependencies and with the resource tools of the Linux ci build.
build() {
  # The Linux tools and host the Windows build runs; their output is shown only when they fail.
  local log
  log=$(mktemp)
  if ! { cmake --preset ci && cmake --build --preset ci -j "${RG_JOBS:-6}" \
    --target rg_embed_resources rg_icc_profiles rastergate rastergate_module; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  # Found libraries are cached: a new set of dependencies needs a fresh configuration.
  if ! grep -qs "^RG_WINDOWS_DEPS:PATH=$prefix\$" "$build/CMakeCache.txt"; then
    rm -f "$build/CMakeCache.txt"
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRG_WERROR=ON -DRG_WINDOWS_DEPS="$prefix" \
    -DRG_HOST_BUILD="$root/build/ci" -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
  cmake --build "$build" -j "${RG_JOBS:-6}"
}

# What the Linux build makes of every corpus file: <file>.qnd, or <file>.error holding the
# message of a failed import. The corpus test under wine compares against these. An import is
# judged by its own result (the message of a failure, else a written document), not by the
# exit status: the sanitizer build can end with a status of its own after a complete import.
corpus_reference() {
  local corpus="$root/../shared/corpus" out="$build/corpus-reference"
  rm -rf "$out"
  [ -d "$corpus" ] || return 0
  (
    cd "$corpus"
    find . -type f \( -name '*.tif' -o -name '*.tiff' \) | sort | while read -r f; do
      mkdir -p "$out/$(dirname "$f")"
      local status=0
      "$root/build/ci/bin/rastergate" import --force "$f" "$out/$f.qnd" 2>"$out/$f.log" \
        >/dev/null || status=$?
      if grep -q '^rastergate: import failed (' "$out/$f.log"; then
        sed -n 's/^rastergate: import failed ([^)]*): //p' "$out/$f.log" >"$out/$f.error"
        rm -f "$out/$f.qnd"
      elif [ ! -s "$out/$f.qnd" ]; then
        echo "No reference for $f (status $status):" >&2
        cat "$out/$f.log" >&2
        exit 1
      elif [ "$status" -ne 0 ]; then
        echo "Reference for $f: the import is complete, the program ended with $status:" >&2
        head -n 20 "$out/$f.log" >&2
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
