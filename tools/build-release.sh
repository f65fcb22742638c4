#!/usr/bin/env bash
# Builds the Linux release as the set-up installs it: the VST3, the Standalone, the benchmark,
# the room library and the manual, without the tests (so without the test-only code), and checks
# that its plug-in and Standalone are a release's. Needs what tools/install-deps.sh installs.
#
#   LUMISCA_BUILD_DIR   the release build tree (default build-release/, apart from the tests' build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMISCA_BUILD_DIR:-$root/build-release}"

echo "Building the Linux release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMISCA_BUILD_TESTS=OFF
cmake --build "$build" --target Lumisca_VST3 Lumisca_Standalone lumisca_convolution_bench lumisca_room_library lumisca_manual -j "$(nproc)"
cmake -DKIND=release \
      "-DFILES=$build/Lumisca_artefacts/Release/VST3/Lumisca.vst3/Contents/x86_64-linux/Lumisca.so;$build/Lumisca_artefacts/Release/Standalone/Lumisca" \
      -P "$root/cmake/CheckReleaseImages.cmake"
