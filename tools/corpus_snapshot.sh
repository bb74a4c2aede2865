#!/usr/bin/env bash
# Imports every file of the corpus with one build and keeps each document, exit status and
# message, so that two builds can be compared byte for byte:
#   tools/corpus_snapshot.sh build/release/bin /tmp/before
#   ... change, rebuild ...
#   tools/corpus_snapshot.sh build/release/bin /tmp/after && diff -r /tmp/before /tmp/after
# Both setting values are imported (LayersAsObjects 1 and 0), each with a registry file of its
# own (written here for 0) so that the user's registry stays untouched.
set -euo pipefail
bin=$(realpath "${1:?usage: corpus_snapshot.sh BIN_DIR OUT_DIR [CORPUS_DIR]}")
out=${2:?usage: corpus_snapshot.sh BIN_DIR OUT_DIR [CORPUS_DIR]}
corpus=$(realpath "${3:-$(dirname "$0")/../../shared/corpus}")
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for setting in 1 0; do
    export RASTERGATE_REGISTRY="$work/registry-$setting"
    if [ "$setting" = 0 ]; then
        # The registry file: a header line, one line per key (K and its path) and per value
        # (V, name, type 4 for a DWORD, little-endian hex data).
        {
            printf 'RasterGate registry 1\n'
            printf 'K\tHKCU\nK\tHKCU\tSoftware\nK\tHKCU\tSoftware\tQuenda\n'
            printf 'K\tHKCU\tSoftware\tQuenda\tRasterGate\n'
            printf 'V\tLayersAsObjects\t4\t00000000\n'
        } >"$RASTERGATE_REGISTRY"
    fi
    (cd "$corpus" && find . -type f \( -name '*.tif' -o -name '*.tiff' \) | sort) |
        while read -r name; do
            dest="$out/layers-$setting/${name#./}"
            mkdir -p "$(dirname "$dest")"
            status=0
            "$bin/rastergate" import --force "$corpus/$name" "$dest.qnd" \
                >"$dest.out" 2>"$dest.err" || status=$?
            echo "$status" >"$dest.status"
        done
done
echo "$(find "$out" -name '*.qnd' | wc -l) documents in $out"
