#!/usr/bin/env bash
# The Windows installer, silently under Wine in a prefix of its own: the bundle lands in the
# common VST3 folder, the Standalone in the programs folder, the room library and the manual in
# the user's roaming folder; installing again repairs the included bundles and leaves the user's
# own; the uninstaller removes what was installed and leaves the user's files.
#
#   WindowsInstallerTest.sh WINE-RUN LUMISCA-SETUP.EXE PREFIX-FOLDER GENERATED-LIBRARY-FOLDER
set -euo pipefail
wine_run="$1"
setup="$2"
prefix="$3"
shipped="$4"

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
diff -r "$shipped" "$user_folder/IRLibrary"
test "$(head -c 5 "$user_folder/Lumisca-Manual.pdf")" = "%PDF-"
test ! -e "$user_folder/IRLibrary.partial"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
test ! -e "$programs/Lumisca.exe"
test ! -e "$user_folder/Lumisca-Manual.pdf"
test -d "$user_folder/IRLibrary"   # the user's library stays

# Installing again repairs the included library: a bundle deleted, a room file damaged and a stray
# file in an included bundle are undone, while a bundle and a file of the user's own stay byte for
# byte as they were.
library="$user_folder/IRLibrary"
sums="$(mktemp)"
trap 'rm -f "$sums"' EXIT
rm -rf "$library/rooms"
room="$(find "$library/studios" -name '*.lmcroom' | head -1)"
printf 'damaged' | dd of="$room" bs=1 seek=64 conv=notrunc status=none
echo stray > "$library/works/stray.txt"
mkdir -p "$library/mine"
printf '{ "id": "mine", "name": "Mine" }\n' > "$library/mine/bundle.json"
head -c 4096 /dev/urandom > "$library/mine/room.lmcroom"
echo "my notes" > "$library/notes.txt"
(cd "$library" && find mine notes.txt -type f -exec sha256sum {} +) > "$sums"
run "$setup" /S
settle
for bundle in studios rooms works; do diff -r "$shipped/$bundle" "$library/$bundle"; done
(cd "$library" && sha256sum --quiet -c "$sums")
test "$(ls -A "$library" | sort | tr '\n' ' ')" = "mine notes.txt rooms studios works "
test ! -e "$user_folder/IRLibrary.install"
test ! -e "$user_folder/IRLibrary.replaced"
test -f "$vst3/Contents/x86_64-win/Lumisca.vst3"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
rm -rf "$prefix" "$prefix.lock"
echo "windows installer ok"
