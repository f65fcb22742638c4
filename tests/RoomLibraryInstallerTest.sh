#!/usr/bin/env bash
# The room-library installer copies the library into an absent per-user folder, and running it
# again repairs the shipped bundles (one deleted, a room file damaged) while a bundle and a file
# of the user's own stay byte for byte as they were.
set -euo pipefail
source "$(dirname "$0")/support/LibraryRepair.sh"
installer="$1"
library="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/elsewhere"   # the plug-in does not follow it, so neither may the installer
target="$HOME/.config/TessvaneDSP/Lumisca/IRLibrary"

"$installer" "$library"
diff -r "$library" "$target"
test ! -e "$XDG_CONFIG_HOME"
for bundle in studios rooms works; do test -f "$target/$bundle/bundle.json"; done

# Installing again repairs the shipped bundles and leaves the user's own.
damage_library "$target"
"$installer" "$library"
expect_repaired "$library" "$target"
test -z "$(find "$HOME/.config/TessvaneDSP/Lumisca" -maxdepth 1 -name '.IRLibrary.install.*')"

# No generated library: an error, nothing installed.
rm -rf "$target"
if "$installer" "$home/absent"; then exit 1; fi
test ! -e "$target"
echo "installer ok"
