#!/usr/bin/env bash
# Installs the generated room library into the per-user "IRLibrary" folder, only when that
# folder does not exist yet: a user's own library (or one from an earlier install) is never
# touched. The per-user folder is the plug-in's: TessvaneDSP/Lumisca in ~/.config (JUCE does not
# follow XDG_CONFIG_HOME, so neither does this).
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

if [ -e "$target" ] || [ -L "$target" ]; then
    echo "Room library already present at $target: left as it is."
    exit 0
fi

# Copied beside the target and renamed, so an interrupted copy never looks installed.
mkdir -p "$user_folder"
partial="$(mktemp -d "$user_folder/.IRLibrary.partial.XXXXXX")"
trap 'rm -rf "$partial"' EXIT
cp -R "$source_folder/." "$partial/"
mv -T "$partial" "$target"
trap - EXIT
echo "Installed the room library into $target"
