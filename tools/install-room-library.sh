#!/usr/bin/env bash
# Installs the generated room library into the per-user "IRLibrary" folder, and repairs it, as
# the plug-in repairs a user's copy after an install: a shipped bundle the folder lacks is copied
# whole; in a shipped bundle it has, every shipped file is put back as shipped (a file deleted,
# damaged or edited is restored), and a file of the user's that one replaces is kept beside it as
# "name (your copy).ext". Nothing the library does not ship is removed or changed: the user's own
# bundles and files, in a shipped bundle or beside it, stay as they are. The per-user folder is
# the plug-in's: TessvaneDSP/Lumisca in ~/.config (JUCE does not follow XDG_CONFIG_HOME, so
# neither does this).
#
#   tools/install-room-library.sh GENERATED-LIBRARY-FOLDER
set -euo pipefail
source "$(dirname "$0")/support/keep-aside.sh"

source_folder="${1:?usage: install-room-library.sh GENERATED-LIBRARY-FOLDER}"
user_folder="$HOME/.config/TessvaneDSP/Lumisca"
target="$user_folder/IRLibrary"

if [ ! -d "$source_folder" ] || [ -z "$(ls -A "$source_folder")" ]; then
    echo "No generated room library in $source_folder" >&2
    exit 1
fi

mkdir -p "$target"
library="$(realpath "$target")"   # the user may have made the folder a link to another disk

# Each bundle or file is copied outside the library folder (the plug-in reads every folder in it,
# hidden ones too) on the library's own disk, then renamed into place only while nothing is there
# of its name: an interrupted copy never looks installed, and a bundle copied whole is only ever
# absent or whole.
staging="$(mktemp -d "$(dirname "$library")/.IRLibrary.install.XXXXXX")"
trap 'rm -rf "$staging"' EXIT

# Renames a staged copy into place; false when something came there meanwhile.
put() {
    mv -n -T "$1" "$2" && [ ! -e "$1" ]
}

for bundle in "$source_folder"/*/; do
    name="$(basename "$bundle")"
    into="$library/$name"
    if [ ! -e "$into" ] && [ ! -L "$into" ]; then
        cp -R "$bundle" "$staging/$name"
        put "$staging/$name" "$into" || echo "Left $into as it is: something came there meanwhile"
        continue
    fi
    if [ -L "$into" ] || [ ! -d "$into" ]; then
        echo "Left $into as it is: it is not a folder of the library's own"
        continue
    fi
    # The bundle's description last, so that it lists only rooms that are there.
    (cd "$bundle" && find . -type f ! -path ./bundle.json | sort && { [ ! -f bundle.json ] || echo ./bundle.json; }) |
    while IFS= read -r file; do
        file="${file#./}"
        there="$into/$file"
        if [ -L "$there" ] || { [ -e "$there" ] && [ ! -f "$there" ]; }; then
            continue   # a link or a folder of the user's under a shipped name
        fi
        if [ -f "$there" ] && cmp -s "$bundle/$file" "$there"; then
            continue
        fi
        mkdir -p "$(dirname "$there")"
        staged="$staging/$(basename "$file").$$.$RANDOM"
        cp "$bundle/$file" "$staged"
        if [ -f "$there" ]; then
            kept="$(keep_aside "$there")" || { echo "Could not keep $there aside: left as it is"; continue; }
            echo "Kept your version of $name/$file as ${kept#"$library/"}"
        fi
        put "$staged" "$there" || echo "Left $there as it is: something came there meanwhile"
    done
done

echo "Installed the room library's bundles into $target"
