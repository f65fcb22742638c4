#!/usr/bin/env bash
# Builds what the tests need and runs every test (unit, component and host tests) through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMISCA_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMISCA_BUILD_TESTS=ON ${LUMISCA_CMAKE_ARGS:-}
cmake --build "$build" --target lumisca_test_targets -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
