#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer (warnings are
# errors) and runs the whole test suite; then builds the Windows DLL and runs its tests under
# wine (scripts/windows.sh), which installs wine only now since it upgrades many packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci "$@"
bash scripts/windows.sh
