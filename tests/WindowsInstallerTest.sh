#!/usr/bin/env bash
# The Windows installer, silently under Wine in a prefix of its own, run by a user whose profile
# has an accented name: the bundle lands in the common VST3 folder, the Standalone in the programs
# folder, the room library and the manual in the machine-wide folder (ProgramData), not in the
# installing user's profile. The installed plug-in, loaded by the test host, copies them into the
# roaming folder of whoever opens it: the installing user, and another user of the machine (a
# second prefix with another user name, whose ProgramData is the first one's), again for a bundle
# that user lost. Installing again repairs the included bundles and leaves others, machine-wide
# and, when the plug-in opens next, in the user's copy (the user's versions of files it replaces
# kept beside them, their own files left); the uninstaller removes what was installed, the
# machine-wide library and manual included, and leaves every user's folder. The installer refuses
# a machine-wide folder another account owns or that is a link, installing nothing; installs
# again into the folder of the last install; and stops, saying so, while a running host has the
# plug-in loaded, and removes links planted below the machine-wide folder without following them
# (or, where it cannot remove one, stops before anything is installed).
# (The access rules it writes cannot be read back under Wine 8, which keeps none
# on files and whose icacls does nothing.)
#
#   WindowsInstallerTest.sh WINE-RUN LUMISCA-SETUP.EXE PREFIX-FOLDER GENERATED-LIBRARY-FOLDER TEST-HOST.EXE
set -euo pipefail
source "$(dirname "$0")/support/LibraryRepair.sh"
wine_run="$1"
setup="$2"
prefix="$3"
shipped="$4"
host="$5"
other="$prefix-other-user"
other_disk="/dev/shm/lumisca-installer-test-$(echo "$prefix" | sha256sum | head -c 12)"

# Wine names the Windows profile after USER: one named as many users' are, with a space and
# letters beyond ASCII, runs the installer.
export USER="Jürgen Ørsted" LOGNAME="Jürgen Ørsted" LC_CTYPE=C.UTF-8
clean() {
    local p
    for p in "$prefix" "$other"; do
        WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true
        rm -rf "$p" "$p.lock" "$p-output" "$p-hold" "$p-hold.loaded" "$p-elsewhere"
    done
    rm -rf "$other_disk"
}
clean
run() { "$wine_run" "$prefix" "$@"; }
# NSIS's uninstaller hands over to a copy of itself and returns at once: wait for every program
# of the prefix to end.
settle() { WINEPREFIX="$prefix" wineserver -w; }

vst3="$prefix/drive_c/Program Files/Common Files/VST3/Lumisca.vst3"
plugin="$vst3/Contents/x86_64-win/Lumisca.vst3"
programs="$prefix/drive_c/Program Files/Lumisca"
common="$prefix/drive_c/ProgramData/TessvaneDSP/Lumisca"
user_folder="$prefix/drive_c/users/Jürgen Ørsted/AppData/Roaming/TessvaneDSP/Lumisca"
other_folder="$other/drive_c/users/Ana Lima/AppData/Roaming/TessvaneDSP/Lumisca"

# The test host loads the installed plug-in with the system's own folders, and waits until what
# the user lacks has been copied into their roaming folder.
open_plugin() {
    "$wine_run" "$1" "$host" "$plugin" "$(dirname "$1")/screenshots" included_files --system-folders
}

# A machine-wide folder the installer cannot make its own: nothing is installed, exit code 2.
"$wine_run" "$prefix" cmd /c exit 0
machine_root="$prefix/drive_c/ProgramData/TessvaneDSP"
refused() {
    if run "$setup" /S; then echo "installed over $1" >&2; exit 1; else test $? -eq 2; fi
    settle
    test ! -e "$vst3"
    test ! -e "$programs"
}
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$machine_root"
    chown nobody "$machine_root"   # another account's, as a user who made it before the install
    refused "a folder another account owns"
    rm -rf "$machine_root"
fi
mkdir -p "$prefix-elsewhere"
ln -s "$prefix-elsewhere" "$machine_root"
refused "a link"
test -z "$(ls -A "$prefix-elsewhere")"
rm -rf "$machine_root" "$prefix-elsewhere"

run "$setup" /S
settle
test -f "$plugin"
test -f "$programs/Lumisca.exe"
test -f "$programs/Uninstall.exe"
diff -r "$shipped" "$common/IRLibrary"
test "$(head -c 5 "$common/Lumisca-Manual.pdf")" = "%PDF-"
test ! -e "$common/IRLibrary.install"
test ! -e "$user_folder"    # nothing in the installing user's profile

# The installing user opens the plug-in.
open_plugin "$prefix"
diff -r "$shipped" "$user_folder/IRLibrary"
cmp "$common/Lumisca-Manual.pdf" "$user_folder/Lumisca-Manual.pdf"

# Another user of the same machine: a prefix of their own whose ProgramData is the first one's.
# Their library folder is a link to another disk, as a junction to another drive is on Windows
# (Wine shows a Unix link as a reparse point, which JUCE does not follow): the copy is staged on
# that disk, or nothing could be renamed into it.
USER="Ana Lima" LOGNAME="Ana Lima" "$wine_run" "$other" cmd /c exit 0
rm -rf "$other/drive_c/ProgramData"
ln -s "$prefix/drive_c/ProgramData" "$other/drive_c/ProgramData"
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$other")" ]; then
    mkdir -p "$other_folder" "$other_disk"
    ln -s "$other_disk" "$other_folder/IRLibrary"
else
    echo "No second file system at /dev/shm: the other user's library is not linked to one"
fi
USER="Ana Lima" LOGNAME="Ana Lima" open_plugin "$other"
diff -r "$shipped" "$other_folder/IRLibrary"
cmp "$common/Lumisca-Manual.pdf" "$other_folder/Lumisca-Manual.pdf"

# A bundle that user lost comes back the next time the plug-in opens; a room file they changed
# stays as they changed it.
rm -rf "$other_folder/IRLibrary/works"
changed="$(find "$other_folder/IRLibrary/studios" -name '*.lmcroom' | head -1)"
echo "mine now" > "$changed"
USER="Ana Lima" LOGNAME="Ana Lima" open_plugin "$other"
diff -r "$shipped/works" "$other_folder/IRLibrary/works"
test "$(cat "$changed")" = "mine now"

# Links planted below the machine-wide folder before it was secured (a bundle and the manual
# made links to files elsewhere; Wine shows a Unix link as a reparse point, as a junction is):
# installing again removes them without following them (Windows removes a junction itself), or,
# where the system cannot remove one (Wine follows a Unix link when asked to remove it, and
# refuses), stops before anything is installed; either way what they led to stays as it was.
mkdir -p "$prefix-elsewhere/bundle"
echo "elsewhere" > "$prefix-elsewhere/bundle/room.lmcroom"
echo "elsewhere" > "$prefix-elsewhere/manual.pdf"
rm -rf "$common/IRLibrary/studios" "$common/Lumisca-Manual.pdf"
ln -s "$prefix-elsewhere/bundle" "$common/IRLibrary/studios"
ln -s "$prefix-elsewhere/manual.pdf" "$common/Lumisca-Manual.pdf"
if run "$setup" /S; then
    settle
    test ! -L "$common/IRLibrary/studios"
    test ! -L "$common/Lumisca-Manual.pdf"
else
    test $? -eq 2
    settle
    test -L "$common/IRLibrary/studios"
    test -L "$common/Lumisca-Manual.pdf"
    rm "$common/IRLibrary/studios" "$common/Lumisca-Manual.pdf"
    run "$setup" /S
    settle
fi
test "$(ls -A "$prefix-elsewhere/bundle")" = "room.lmcroom"
test "$(cat "$prefix-elsewhere/bundle/room.lmcroom")" = "elsewhere"
test "$(cat "$prefix-elsewhere/manual.pdf")" = "elsewhere"
diff -r "$shipped" "$common/IRLibrary"
test "$(head -c 5 "$common/Lumisca-Manual.pdf")" = "%PDF-"
rm -rf "$prefix-elsewhere"

# Uninstalling removes the machine-wide library and manual; every user's copies stay.
run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
test ! -e "$programs/Lumisca.exe"
test ! -e "$common"
diff -r "$shipped" "$user_folder/IRLibrary"
test -f "$user_folder/Lumisca-Manual.pdf"
test -d "$other_folder/IRLibrary"

# Installing again repairs the machine-wide library: a bundle deleted, a room file damaged and a
# stray file in an included bundle are undone, while a bundle and a file not shipped stay byte
# for byte as they were. The user, whose plug-in applied the install before, finds their copy
# damaged the same way repaired the next time the plug-in opens, and the manual too: the damaged
# room and their manual kept beside the shipped ones, the file they added in a shipped bundle and
# their own bundle and file as they were.
run "$setup" /S
settle
open_plugin "$prefix"
damage_library "$common/IRLibrary"
damage_library "$user_folder/IRLibrary"
echo "changed" > "$user_folder/Lumisca-Manual.pdf"
run "$setup" /S
settle
expect_replaced_whole "$shipped" "$common/IRLibrary"
test ! -e "$common/IRLibrary.install"
test ! -e "$common/IRLibrary.replaced"
test -f "$common/install-stamp.txt"
test -f "$plugin"
open_plugin "$prefix"
expect_repaired "$shipped" "$user_folder/IRLibrary"
cmp "$common/Lumisca-Manual.pdf" "$user_folder/Lumisca-Manual.pdf"
test "$(cat "$user_folder/Lumisca-Manual (your copy).pdf")" = "changed"

# While a host has the plug-in loaded the install stops and says so (exit code 2), the plug-in
# left whole; once the host has ended it goes through.
hold="$prefix-hold"
touch "$hold"
"$wine_run" "$prefix" "$host" "$plugin" "$prefix/screenshots" included_files --system-folders --hold-while "$hold" &
holder=$!
for _ in $(seq 600); do [ -e "$hold.loaded" ] && break; sleep 0.2; done
test -e "$hold.loaded"
before="$(sha256sum < "$plugin")"
if run "$setup" /S; then echo "installed while the plug-in was loaded" >&2; exit 1; else test $? -eq 2; fi
test "$(sha256sum < "$plugin")" = "$before"
rm "$hold"
wait "$holder"
rm -f "$hold.loaded"
run "$setup" /S
settle
test -f "$plugin"

run "C:\\Program Files\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$vst3"
test ! -e "$common"

# Installed elsewhere, the next install goes there too, without being told.
run "$setup" /S '/D=C:\Audio\Lumisca'
settle
elsewhere="$prefix/drive_c/Audio/Lumisca"
test -f "$elsewhere/Lumisca.exe"
rm "$elsewhere/Lumisca.exe"
run "$setup" /S
settle
test -f "$elsewhere/Lumisca.exe"
test ! -e "$programs/Lumisca.exe"
run "C:\\Audio\\Lumisca\\Uninstall.exe" /S
settle
test ! -e "$elsewhere/Lumisca.exe"
clean
echo "windows installer ok"
