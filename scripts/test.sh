#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer (warnings are
# errors) and runs the whole test suite; then the same suite under clang's sanitizers and a
# bounded run of every fuzz target (scripts/fuzz.sh); last the Windows DLL and its tests under
# wine (scripts/windows.sh), which installs wine only then since it upgrades many packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci "$@"
bash scripts/fuzz.sh
bash scripts/windows.sh
