#!/usr/bin/env bash
# Builds the Debug configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test with ctest. Needs the packages that ./setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build
built=$SECONDS
echo "run_tests: build took $((built - start)) s"
status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
echo "run_tests: tests took $((SECONDS - built)) s (build and tests $((SECONDS - start)) s, $(nproc) processors)"
exit $status
