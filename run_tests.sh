#!/usr/bin/env bash
# Builds the Debug configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test with ctest. Needs the packages that ./setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
