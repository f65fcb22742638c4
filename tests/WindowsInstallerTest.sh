#!/usr/bin/env bash
# The Windows installer, silently under Wine in a prefix of its own: the bundle lands in the
# common VST3 folder, the Standalone in the programs folder, the room library and the manual in
# the user's roaming folder; a library the user already has stays as it was; the uninstaller
# removes what was installed and leaves the user's files.
#
#   WindowsInstallerTest.sh WINE-RUN LUMISCA-SETUP.EXE PREFIX-FOLDER
set -euo pipefail
wine_run="$1"
setup="$2"
prefix="$3"

rm -rf "$prefix" "$prefix.lock"
run() { "$wine_run" "$prefix" "$@"; }
# NSIS's uninstaller hands over to a copy of itself and returns at once: wait for every program
# of the prefix to end.
settle() { WINEPREFIX="$prefix" wineserver -w; }

run "$setup" /S
settle

vst3="$prefix/drive_c/Program Files/Common Files/VST3/Lumisca.vst3"
programs="$prefix/drive_c/Program Files/Lumisca"
roaming="$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -1)"
user_folder="$roaming/TessvaneDSP/Lumisca"

test -f "$vst3/Contents/x86_64-win/Lumisca.vst3"
test -f "$programs/Lumisca.exe"
test -f "$programs/Uninstall.exe"
for bundle in studios rooms works; do test -f "$user_folder/IRLibrary/$bundle/bundle.json"; done
test "$(head -c 5 "$user_folder/Lumisca-Manual.pdf")" = "%PDF-"
test ! -e "$user_folder/IRLibrary.partial"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
test ! -e "$programs/Lumisca.exe"
test ! -e "$user_folder/Lumisca-Manual.pdf"
test -d "$user_folder/IRLibrary"   # the user's library stays

# A library the user already has is left exactly as it was.
rm -rf "$user_folder/IRLibrary"
mkdir -p "$user_folder/IRLibrary/mine"
echo keep > "$user_folder/IRLibrary/mine/bundle.json"
run "$setup" /S
settle
test "$(ls "$user_folder/IRLibrary")" = "mine"
test "$(cat "$user_folder/IRLibrary/mine/bundle.json")" = "keep"
test -f "$vst3/Contents/x86_64-win/Lumisca.vst3"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
rm -rf "$prefix" "$prefix.lock"
echo "windows installer ok"
