#!/usr/bin/env bash
# The Windows installer, silently under Wine in a prefix of its own, for a user whose profile has
# an accented name: the bundle lands in the common VST3 folder, the Standalone in the programs
# folder, the room library and the manual in the user's roaming folder; installing again repairs
# the included bundles and leaves the user's own; the uninstaller removes what was installed and
# leaves the user's files.
#
#   WindowsInstallerTest.sh WINE-RUN LUMISCA-SETUP.EXE PREFIX-FOLDER GENERATED-LIBRARY-FOLDER
set -euo pipefail
source "$(dirname "$0")/support/LibraryRepair.sh"
wine_run="$1"
setup="$2"
prefix="$3"
shipped="$4"

# Wine names the Windows profile after USER: one named as many users' are, with a space and
# letters beyond ASCII, whose roaming folder gets the library and the manual.
export USER="Jürgen Ørsted" LOGNAME="Jürgen Ørsted" LC_CTYPE=C.UTF-8
rm -rf "$prefix" "$prefix.lock"
run() { "$wine_run" "$prefix" "$@"; }
# NSIS's uninstaller hands over to a copy of itself and returns at once: wait for every program
# of the prefix to end.
settle() { WINEPREFIX="$prefix" wineserver -w; }

run "$setup" /S
settle

vst3="$prefix/drive_c/Program Files/Common Files/VST3/Lumisca.vst3"
programs="$prefix/drive_c/Program Files/Lumisca"
roaming="$prefix/drive_c/users/Jürgen Ørsted/AppData/Roaming"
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
damage_library "$user_folder/IRLibrary"
run "$setup" /S
settle
expect_repaired "$shipped" "$user_folder/IRLibrary"
test ! -e "$user_folder/IRLibrary.install"
test ! -e "$user_folder/IRLibrary.replaced"
test -f "$vst3/Contents/x86_64-win/Lumisca.vst3"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
rm -rf "$prefix" "$prefix.lock"
echo "windows installer ok"
