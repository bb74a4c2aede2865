#!/usr/bin/env bash
# The import benchmark: makes its inputs, builds the release preset and its own floor
# program, then runs `rastergate import`, the floor, ImageMagick and libvips (zlib level 1,
# one thread) on each input and prints CPU seconds, wall seconds, peak RSS, output size and
# the ratios to the floor. Medians of RUNS runs (default 3), by CPU time.
#
#   bash bench/run.sh            # everything
#   RUNS=1 bash bench/run.sh rgb_7680x5120 fax_g4_10   # some inputs only
#
# A benchmark, not a test: it never fails on a figure and is not part of .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/bench
runs=${RUNS:-3}
jobs=${JOBS:-6}
mkdir -p "$out/inputs" "$out/outputs"

# GNU time measures every run; ImageMagick and libvips are only the comparison, and without
# them their rows are left out.
if ! command -v vips >/dev/null || ! [ -x /usr/bin/convert ] || ! [ -x /usr/bin/time ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  { $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      time imagemagick libvips-tools; } >/dev/null 2>&1 ||
    echo "bench: could not install time, imagemagick and libvips-tools" >&2
fi
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is needed" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
host=$root/build/release/bin/rastergate

cxx=${CXX:-g++}
build_tool() {  # name, sources..., then -- and libraries
  local name=$1
  shift
  local sources=() libs=()
  while [ "$1" != "--" ]; do sources+=("$1"); shift; done
  shift
  libs=("$@")
  local binary=$out/$name
  local stale=0 source
  for source in "${sources[@]}"; do [ "$source" -nt "$binary" ] && stale=1; done
  if [ "$stale" -eq 1 ]; then
    "$cxx" -std=c++20 -O2 -g -I"$root/tests" -I"$root/src" "${sources[@]}" -o "$binary" "${libs[@]}"
  fi
}
build_tool make_inputs bench/make_inputs.cpp tests/support/tiff_builder.cpp \
  tests/support/psd_builder.cpp src/platform/codepage.cpp -- -ltiff -llcms2
build_tool floor bench/floor.cpp -- -ltiff -lpng
if [ ! -f "$out/inputs/.made" ] || [ bench/make_inputs.cpp -nt "$out/inputs/.made" ]; then
  echo "bench: making the inputs in $out/inputs"
  "$out/make_inputs" "$out/inputs"
  touch "$out/inputs/.made"
fi

all=(rgb_3840x2560 rgb_7680x5120 rgb_icc_7680x5120 fax_g4_10 psd_40_layers tiny_100_pages
  tiny_1000_pages tiny_5000_pages tiny_40000_pages)
names=("$@")
[ ${#names[@]} -eq 0 ] && names=("${all[@]}")

# The registry of this run only, so that no user setting changes what is imported.
export RASTERGATE_REGISTRY=$out/registry
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1

# One timed run: prints "cpu wall rss_kb bytes", or nothing when the command failed.
measure() {  # output-glob, command...
  local glob=$1
  shift
  # shellcheck disable=SC2086  # the pattern is meant to expand: ImageMagick writes a file a page
  rm -f $glob
  if ! /usr/bin/time -o "$out/time" -f "%U %S %e %M" "$@" >/dev/null 2>&1; then
    return 0
  fi
  local bytes
  # shellcheck disable=SC2086
  bytes=$(cat $glob 2>/dev/null | wc -c)
  tail -1 "$out/time" | awk -v b="$bytes" '{ printf "%.3f %.3f %d %d\n", $1 + $2, $3, $4, b }'
}

median() {  # lines of "cpu wall rss bytes" on stdin; the line of the median CPU
  sort -n | awk '{ line[NR] = $0 } END { if (NR) print line[int((NR + 1) / 2)] }'
}

run_tool() {  # tool, input name
  local tool=$1 name=$2 in=$out/inputs/$2.tif o=$out/outputs/$2.$1
  local cmd=() glob=$o
  case $tool in
    rastergate) cmd=("$host" import "$in" "$o") ;;
    floor) cmd=("$out/floor" "$in" "$o") ;;
    floor+filters) cmd=("$out/floor" "$in" "$o" --all-filters) ;;
    magick)
      [ -x /usr/bin/convert ] || return 0
      # Thousands of pages take it minutes: the page cost is the import's own measure there.
      case $name in tiny_5000_*|tiny_40000_*) return 0 ;; esac
      glob="$o*.png"
      cmd=(/usr/bin/convert -limit thread 1 "$in" -define png:compression-level=1 "$o-%d.png") ;;
    vips)
      command -v vips >/dev/null || return 0
      # Page 0 only: vips copies one page of a multi-page file.
      case $name in fax_*|tiny_*) return 0 ;; esac
      cmd=(vips copy "$in" "$o.png[compression=1]")
      glob=$o.png ;;
  esac
  for ((i = 0; i < runs; ++i)); do measure "$glob" "${cmd[@]}"; done | median
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(getconf _NPROCESSORS_ONLN) cores," \
  "$(free -g | awk '/Mem:/ { print $2 }') GB; medians of $runs"
printf '%-18s %-13s %8s %8s %9s %10s %7s %7s\n' input tool "CPU s" "wall s" "peak MB" \
  "out MB" "CPU×" "RSS×"
for name in "${names[@]}"; do
  [ -f "$out/inputs/$name.tif" ] || { echo "bench: no input $name" >&2; continue; }
  floor_line=$(run_tool floor "$name")
  read -r fcpu _ frss _ <<<"${floor_line:-0 0 0 0}"
  tools=(rastergate floor)
  # Below 8 bits libpng does not filter by default; the import's flat-page encoder always
  # filters adaptively, which this floor shows.
  [[ $name == fax_* ]] && tools+=(floor+filters)
  tools+=(magick vips)
  for tool in "${tools[@]}"; do
    if [ "$tool" = floor ]; then line=$floor_line; else line=$(run_tool "$tool" "$name"); fi
    [ -n "$line" ] || continue
    read -r cpu wall rss bytes <<<"$line"
    [ "$tool" = rastergate ] && rg_cpu=$cpu
    awk -v n="$name" -v t="$tool" -v c="$cpu" -v w="$wall" -v r="$rss" -v b="$bytes" \
      -v fc="$fcpu" -v fr="$frss" 'BEGIN {
        printf "%-18s %-13s %8.2f %8.2f %9.1f %10.2f %7s %7s\n", n, t, c, w, r / 1024, b / 1e6,
          (fc > 0 ? sprintf("%.2f", c / fc) : "-"), (fr > 0 ? sprintf("%.2f", r / fr) : "-") }'
  done
  if [[ $name == tiny_* ]]; then
    pages=${name#tiny_}
    pages=${pages%_pages}
    awk -v c="${rg_cpu:-0}" -v p="$pages" 'BEGIN { printf "%-18s rastergate %.2f ms a page\n", "", c * 1000 / p }'
  fi
done
