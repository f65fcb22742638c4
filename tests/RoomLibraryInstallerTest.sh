#!/usr/bin/env bash
# The room-library installer copies the library into an absent per-user folder, and running it
# again repairs the shipped bundles (one deleted, a room file damaged) while a bundle and a file
# of the user's own stay byte for byte as they were.
set -euo pipefail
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

# Damage: one shipped bundle gone, one shipped room file changed, a stray file in a shipped
# bundle; the user's own bundle and a file of theirs beside the bundles.
rm -rf "$target/rooms"
room="$(find "$target/studios" -name '*.lmcroom' | head -1)"
printf 'damaged' | dd of="$room" bs=1 seek=64 conv=notrunc status=none
echo stray > "$target/works/stray.txt"
mkdir -p "$target/mine"
printf '{ "id": "mine", "name": "Mine" }\n' > "$target/mine/bundle.json"
head -c 4096 /dev/urandom > "$target/mine/room.lmcroom"
echo "my notes" > "$target/notes.txt"
(cd "$target" && find mine notes.txt -type f -exec sha256sum {} +) > "$home/mine.sums"

"$installer" "$library"
for bundle in studios rooms works; do diff -r "$library/$bundle" "$target/$bundle"; done
(cd "$target" && sha256sum --quiet -c "$home/mine.sums")
test "$(ls -A "$target" | sort | tr '\n' ' ')" = "mine notes.txt rooms studios works "
test -z "$(find "$HOME/.config/TessvaneDSP/Lumisca" -maxdepth 1 -name '.IRLibrary.install.*')"

# No generated library: an error, nothing installed.
rm -rf "$target"
if "$installer" "$home/absent"; then exit 1; fi
test ! -e "$target"
echo "installer ok"
