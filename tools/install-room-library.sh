#!/usr/bin/env bash
# Installs the generated room library into the per-user "IRLibrary" folder, and repairs it, as
# the plug-in repairs a user's copy after an install, by its rules (support/included-files-record.sh):
# a shipped bundle the folder lacks is copied whole; in a shipped bundle it has, every shipped file
# is put back as shipped (a file deleted, damaged or edited is restored): one an earlier install
# placed and nobody changed is replaced, and a file of the user's that one replaces is kept beside
# it as "name (your copy).ext". A bundle's "bundle.json" goes in only once every other file of the
# bundle is in place. Nothing the library does not ship is removed or changed: the user's own
# bundles and files, in a shipped bundle or beside it, stay as they are. The per-user folder is
# the plug-in's: TessvaneDSP/Lumisca in ~/.config (JUCE does not follow XDG_CONFIG_HOME, so
# neither does this).
#
#   tools/install-room-library.sh GENERATED-LIBRARY-FOLDER
set -euo pipefail
source "$(dirname "$0")/support/included-files-record.sh"

source_folder="${1:?usage: install-room-library.sh GENERATED-LIBRARY-FOLDER}"
user_folder="$HOME/.config/TessvaneDSP/Lumisca"
target="$user_folder/IRLibrary"

if [ ! -d "$source_folder" ] || [ -z "$(ls -A "$source_folder")" ]; then
    echo "No generated room library in $source_folder" >&2
    exit 1
fi

record_open "$user_folder" || exit 0
mkdir -p "$target"
library="$(realpath "$target")"   # the user may have made the folder a link to another disk

# Each bundle or file is copied outside the library folder (the plug-in reads every folder in it,
# hidden ones too) on the library's own disk, then renamed into place only while nothing is there
# of its name: an interrupted copy never looks installed, and a bundle copied whole is only ever
# absent or whole. Staging a killed run left goes first (the lock is ours: no run copies now).
rm -rf "$(dirname "$library")"/.IRLibrary.install.*
staging="$(mktemp -d "$(dirname "$library")/.IRLibrary.install.XXXXXX")"
trap 'rm -rf "$staging"' EXIT

for bundle in "$source_folder"/*/; do
    name="$(basename "$bundle")"
    into="$library/$name"
    if [ ! -e "$into" ] && [ ! -L "$into" ]; then
        cp -R "$bundle" "$staging/$name"
        if mv -n -T "$staging/$name" "$into" && [ ! -e "$staging/$name" ]; then
            record_placed_tree "$into" "IRLibrary/$name"
        else
            echo "Left $into as it is: something came there meanwhile"
        fi
        continue
    fi
    if [ -L "$into" ] || [ ! -d "$into" ]; then
        echo "Left $into as it is: it is not a folder of the library's own"
        continue
    fi
    # The bundle's description last, and only once every other file is in place.
    whole=1
    while IFS= read -r file; do
        file="${file#./}"
        there="$into/$file"
        if [ -L "$there" ] || { [ -e "$there" ] && [ ! -f "$there" ]; }; then
            continue   # a link or a folder of the user's under a shipped name
        fi
        if [ "$file" = bundle.json ] && [ "$whole" = 0 ]; then
            echo "Left $there as it was: not every file of the bundle could be installed"
            continue
        fi
        staged="$staging/$(basename "$file").$$.$RANDOM"
        if ! mkdir -p "$(dirname "$there")" || ! cp "$bundle/$file" "$staged" ||
           ! install_file "$staged" "$there" "IRLibrary/$name/$file"; then
            echo "Could not install $there: left as it was"
            whole=0
        fi
    done < <(cd "$bundle" && find . -type f ! -path ./bundle.json | sort && { [ ! -f bundle.json ] || echo ./bundle.json; })
done

record_close
echo "Installed the room library's bundles into $target"
