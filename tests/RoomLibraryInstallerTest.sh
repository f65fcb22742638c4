#!/usr/bin/env bash
# The room-library installer copies the library into an absent per-user folder, and running it
# again repairs the shipped bundles (one deleted, a room file damaged, kept beside as the user's)
# while a bundle and files of the user's own, one in a shipped bundle, stay byte for byte as they
# were; a library folder linked to another folder is installed into where it leads.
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

# Run once more, it changes nothing.
before="$(cd "$target" && find . -type f -exec sha256sum {} + | sort)"
"$installer" "$library"
test "$(cd "$target" && find . -type f -exec sha256sum {} + | sort)" = "$before"

# A library folder that is a link: the link stays and the library goes where it leads.
mv "$target" "$home/elsewhere-library"
ln -s "$home/elsewhere-library" "$target"
rm -rf "$home/elsewhere-library/works"
"$installer" "$library"
test -L "$target"
diff -r "$library/works" "$home/elsewhere-library/works"
rm "$target"

# No generated library: an error, nothing installed.
rm -rf "$target"
if "$installer" "$home/absent"; then exit 1; fi
test ! -e "$target"
echo "installer ok"
