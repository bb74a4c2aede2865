#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer),
# runs the whole test suite in it (the unit tests under clang's sanitizers and the fuzz
# targets' regression inputs), then runs every fuzz target for FUZZ_SECONDS (default 60)
# from its seeds, the targets side by side. Fails on a crash, leak, sanitizer report or
# timeout; the input that failed is left in build/fuzz/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=(import layer_section image_resources legacy_type_tool text_engine registry_file qnd_reader)

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
ctest --preset fuzz

build=build/fuzz/fuzz
corpus=$(sed -n 's/^RG_CORPUS_DIR:PATH=//p' build/fuzz/CMakeCache.txt)
rm -rf "$build/seeds" "$build/work" "$build/logs"
"$build/fuzz_make_seeds" "$build/seeds" "$corpus"
mkdir -p "$build/logs"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/work/$target" "$build/findings/$target"
  seeds=("$build/seeds/$target")
  if [ "$target" = import ]; then
    for folder in tiff layered corrupt; do
      if [ -d "$corpus/$folder" ]; then seeds+=("$corpus/$folder"); fi
    done
  fi
  # The first folder receives what the run adds; the seeds are only read.
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
    -dict=fuzz/rastergate.dict -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" \
    "$build/work/$target" "${seeds[@]}" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log")
    echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz_$target FAILED; the end of its log ($build/logs/$target.log):"
    tail -n 60 "$build/logs/$target.log"
    ls -l "$build/findings/$target/"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "A fuzz target found a fault. Add the input to fuzz/regressions/<target>/ with the fix."
  exit 1
fi
