#!/usr/bin/env bash
# Builds what the tests need and runs every test (unit, component and host tests) through CTest:
# the Linux build's, then the Windows build's under Wine (built by tools/build-windows.sh with the
# tests into build-windows-tests/, apart from the release, run in a fresh Wine prefix of that
# build inside one virtual display).
#
#   LUMISCA_BUILD_DIR=...      the Linux build tree (default build/)
#   LUMISCA_CMAKE_ARGS=...     extra CMake arguments of the Linux build (a sanitizer build runs
#                              the Linux tests only, so LUMISCA_WINDOWS=only refuses one)
#   LUMISCA_WINDOWS=1          both (the default); LUMISCA_WINDOWS=0: the Linux tests only;
#                              LUMISCA_WINDOWS=only: the Windows tests only
#   LUMISCA_WINDOWS_BUILD_DIR  the Windows test build (default build-windows-tests/: the release
#                              in build-windows/ is built without the tests)
#   arguments                  passed to both CTest runs (e.g. -R pattern); a run in which no
#                              test matched fails
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMISCA_BUILD_DIR:-$root/build}"
windows="${LUMISCA_WINDOWS:-1}"

# The sanitizer the Linux build will have: as the arguments set it (typed or not), else as the
# build tree's cache already holds it.
sanitizer=""
if [[ " ${LUMISCA_CMAKE_ARGS:-} " =~ [[:space:]]-DLUMISCA_SANITIZER(:[A-Za-z]+)?=([^[:space:]]*)[[:space:]] ]]; then
    sanitizer="${BASH_REMATCH[2]}"
elif [ -f "$build/CMakeCache.txt" ]; then
    sanitizer="$(sed -n 's/^LUMISCA_SANITIZER:[A-Z]*=//p' "$build/CMakeCache.txt" | head -1)"
fi
if [ -n "$sanitizer" ]; then
    if [ "$windows" = only ]; then
        echo "LUMISCA_WINDOWS=only runs the Windows tests, which have no sanitizer build:" \
             "drop the sanitizer ($sanitizer) from LUMISCA_CMAKE_ARGS or the build tree, or run the" \
             "Linux tests (LUMISCA_WINDOWS=0)" >&2
        exit 2
    fi
    windows=0
    skipped="The Windows tests did not run: the Linux build has the $sanitizer sanitizer, which the Windows build has not"
fi

if [ "$windows" != only ]; then
    echo "Building and running the Linux tests in $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMISCA_BUILD_TESTS=ON ${LUMISCA_CMAKE_ARGS:-}
    cmake --build "$build" --target lumisca_test_targets -j "$(nproc)"
    status=0
    (cd "$build" && ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@") || status=$?
    if [ -n "${skipped:-}" ]; then
        echo "$skipped"
    fi
    [ "$status" = 0 ] || exit "$status"
fi

if [ "$windows" != 0 ]; then
    windows_build="${LUMISCA_WINDOWS_BUILD_DIR:-$root/build-windows-tests}"
    echo "Building the Windows tests in $windows_build and running them under Wine"
    LUMISCA_WINDOWS_BUILD_DIR="$windows_build" LUMISCA_WINDOWS_TARGETS=lumisca_test_targets \
        LUMISCA_WINDOWS_CMAKE_ARGS=-DLUMISCA_BUILD_TESTS=ON "$root/tools/build-windows.sh"
    # A fresh prefix: nothing a run before left in Wine's registry or user folders counts.
    WINEPREFIX="$windows_build/wine-prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$windows_build/wine-prefix" "$windows_build/wine-prefix.lock" "$windows_build/wine-prefix-output"
    cd "$windows_build"
    status=0
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" ||
        status=$?
    # Whatever a test left running in the prefix (Wine detaches the processes a program starts,
    # and a test ended by its timeout leaves them) ends with the run.
    WINEPREFIX="$windows_build/wine-prefix" wineserver -k >/dev/null 2>&1 || true
    exit "$status"
fi
