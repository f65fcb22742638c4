#!/usr/bin/env bash
# One command on a fresh machine: install what is needed, build Release, install the VST3 into
# ~/.vst3, install the room library (restoring its included bundles in an existing one) and the
# user manual, and start the Standalone (when there is a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMISCA_BUILD_DIR:-$root/build-release}"

"$root/tools/install-deps.sh"

LUMISCA_BUILD_DIR="$build" "$root/tools/build-release.sh"

bundle="$build/Lumisca_artefacts/Release/VST3/Lumisca.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Lumisca.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed the VST3 into $HOME/.vst3/Lumisca.vst3"

"$root/tools/install-room-library.sh" "$build/IRLibrary"

if [ -f "$build/Lumisca-Manual.pdf" ]; then
    "$root/tools/install-manual.sh" "$build/Lumisca-Manual.pdf"
else
    echo "The user manual was not built (pandoc or groff missing): Help > Manual opens the online manual."
fi

standalone="$build/Lumisca_artefacts/Release/Standalone/Lumisca"
if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the Standalone: $standalone"
    exec "$standalone"
else
    echo "No display available (DISPLAY is not set): not starting the Standalone."
    echo "Run it later with: $standalone"
fi
