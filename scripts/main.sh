#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: the stand-in host imports the sample TIFF
# that the build writes (two pages: an RGB gradient and a grey pattern) through the filter
# module, then shows the Qnd document it got.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"

build=build/dev
mkdir -p "$build/samples"
"$build/bin/rastergate" import "$build/samples/sample.tif" "$build/samples/sample.qnd"
"$build/bin/rastergate" dump "$build/samples/sample.qnd"
echo "Imported $build/samples/sample.tif into $build/samples/sample.qnd"
