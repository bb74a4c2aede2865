#!/usr/bin/env bash
# Large pages through the 32-bit Windows build under wine: makes RGB pages of 15360 x 10240 and
# 23040 x 10240 pixels with the test builders, imports each with rastergate.exe and prints
# whether it imported (else the program's message), CPU seconds, wall seconds, peak resident
# memory and the document's size. A 32-bit process has 2 GB of address space, so what matters
# is how much of it the import needs at once.
#
#   bash bench/wine.sh                    # both pages
#   bash bench/wine.sh rgb_23040x10240    # one of them
#
# A benchmark, not a test: it never fails on a figure and is not part of .ci/run. It needs the
# Windows step's setup (bash scripts/windows.sh setup) and builds the binaries with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/bench-wine
jobs=${JOBS:-6}
mkdir -p "$out/inputs" "$out/outputs"

if ! command -v wine >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  bash scripts/windows.sh setup
fi
if ! [ -x /usr/bin/time ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends time \
    >/dev/null
fi
RG_JOBS=$jobs bash scripts/windows.sh build >/dev/null
exe=$root/build/windows/bin/rastergate.exe

make_inputs=$out/make_inputs
if [ ! -x "$make_inputs" ] || [ bench/make_inputs.cpp -nt "$make_inputs" ]; then
  g++ -std=c++20 -O2 -I"$root/tests" -I"$root/src" bench/make_inputs.cpp \
    tests/support/tiff_builder.cpp tests/support/psd_builder.cpp src/platform/codepage.cpp \
    -o "$make_inputs" -ltiff -llcms2
fi

names=("$@")
[ ${#names[@]} -eq 0 ] && names=(rgb_15360x10240 rgb_23040x10240)

# A wine prefix of the benchmark's own, started before the runs so that none of them pays
# for it.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "$(getconf _NPROCESSORS_ONLN) cores, $(free -g | awk '/Mem:/ { print $2 }') GB;" \
  "$(wine --version)"
printf '%-18s %-9s %8s %8s %9s %10s  %s\n' input imported "CPU s" "wall s" "peak MB" "out MB" \
  message
for name in "${names[@]}"; do
  in=$out/inputs/$name.tif
  if [ ! -f "$in" ]; then
    echo "bench: making $in" >&2
    "$make_inputs" "$out/inputs" "$name" >&2
  fi
  doc=$out/outputs/$name.qnd
  rm -f "$doc"
  status=0
  /usr/bin/time -o "$out/time" -f "%U %S %e %M" \
    wine "$exe" import "$(winepath -w "$in")" "$(winepath -w "$doc")" >/dev/null \
    2>"$out/$name.log" || status=$?
  imported=no
  [ "$status" -eq 0 ] && [ -s "$doc" ] && imported=yes
  message=$(grep -v '^Command exited' "$out/$name.log" | tr -d '\r' | tail -n 1 || true)
  bytes=$(stat -c %s "$doc" 2>/dev/null || echo 0)
  tail -n 1 "$out/time" | awk -v n="$name" -v i="$imported" -v b="$bytes" -v m="$message" '{
    printf "%-18s %-9s %8.2f %8.2f %9.1f %10.2f  %s\n", n, i, $1 + $2, $3, $4 / 1024, b / 1e6, m }'
done
