#!/usr/bin/env bash
# Installs the generated room library into the per-user "IRLibrary" folder, and repairs it:
# every bundle the product ships is replaced whole by its shipped copy (a bundle deleted, a room
# file damaged or edited is restored), while everything else in the folder, the user's own
# bundles and files, stays as it is. The per-user folder is the plug-in's: TessvaneDSP/Lumisca in
# ~/.config (JUCE does not follow XDG_CONFIG_HOME, so neither does this).
#
#   tools/install-room-library.sh GENERATED-LIBRARY-FOLDER
set -euo pipefail

source_folder="${1:?usage: install-room-library.sh GENERATED-LIBRARY-FOLDER}"
user_folder="$HOME/.config/TessvaneDSP/Lumisca"
target="$user_folder/IRLibrary"

if [ ! -d "$source_folder" ] || [ -z "$(ls -A "$source_folder")" ]; then
    echo "No generated room library in $source_folder" >&2
    exit 1
fi

mkdir -p "$target"
library="$(realpath "$target")"   # the user may have made the folder a link to another disk

# Each bundle is copied outside the library folder (the plug-in reads every folder in it, hidden
# ones too) on the library's own disk, then renamed into place: an interrupted copy never looks
# installed, and a bundle is only ever absent or whole.
staging="$(mktemp -d "$(dirname "$library")/.IRLibrary.install.XXXXXX")"
trap 'rm -rf "$staging"' EXIT

for bundle in "$source_folder"/*/; do
    name="$(basename "$bundle")"
    cp -R "$bundle" "$staging/$name"
    if [ -e "$library/$name" ] || [ -L "$library/$name" ]; then
        mv -T "$library/$name" "$staging/$name.replaced"
    fi
    mv -T "$staging/$name" "$library/$name"
done

echo "Installed the room library's bundles into $target"
