#!/usr/bin/env bash
# The room-library installer copies the library into an absent per-user folder, and running it
# again repairs the shipped bundles (one deleted, a room file damaged, kept beside as the user's)
# while a bundle and files of the user's own, one in a shipped bundle, stay byte for byte as they
# were; a library folder linked to another folder is installed into where it leads.
set -euo pipefail
source "$(dirname "$0")/support/LibraryRepair.sh"
source "$(dirname "$0")/support/KilledRun.sh"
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

# An update whose room and bundle description differ from the release before replaces them
# silently for a user who changed nothing, and keeps exactly the room a user edited, once.
previous="$home/previous"
cp -R "$library" "$previous"
room="$(cd "$previous" && find studios -name '*.lmcroom' | sort | head -1)"
printf 'previous' | dd of="$previous/$room" bs=1 seek=64 conv=notrunc status=none
echo " " >> "$previous/studios/bundle.json"
rm -rf "$HOME/.config"
"$installer" "$previous" > /dev/null
"$installer" "$library" > "$home/out"
diff -r "$library" "$target"
if grep -q "Kept" "$home/out"; then cat "$home/out"; exit 1; fi
"$installer" "$previous" > /dev/null
echo "the user's room" > "$target/$room"
"$installer" "$library" > "$home/out"
test "$(grep -c "Kept" "$home/out")" -eq 1
test "$(cat "$target/${room%.lmcroom} (your copy).lmcroom")" = "the user's room"
test "$(find "$target" -name '*(your copy*' | wc -l)" -eq 1
rm "$target/${room%.lmcroom} (your copy).lmcroom"
diff -r "$library" "$target"

# When the user's room cannot be replaced (the move into place fails) it stays, no copy of it is
# kept, and the bundle keeps the description of the release before, which lists only rooms that
# are there.
"$installer" "$previous" > /dev/null
echo "the user's room" > "$target/$room"
mkdir "$home/bin"
cat > "$home/bin/mv" <<SHIM
#!/usr/bin/env bash
if [[ "\$3" == *"/.IRLibrary.install."* && "\$4" == *"/$room" ]]; then exit 1; fi
exec /usr/bin/mv "\$@"
SHIM
chmod +x "$home/bin/mv"
PATH="$home/bin:$PATH" "$installer" "$library" > "$home/out"
test "$(cat "$target/$room")" = "the user's room"
test -z "$(find "$target" -name '*(your copy*')"
cmp "$previous/studios/bundle.json" "$target/studios/bundle.json"
"$installer" "$library" > /dev/null
rm "$target/${room%.lmcroom} (your copy).lmcroom"
diff -r "$library" "$target"

# An update killed before each move in turn (as a user's Ctrl-C or a crash can stop it), from a
# release whose studios bundle lacks a room it now lists, for a user who edited a room: the bundle
# never lists a room that is missing; the next run finishes the update, names the
# user's room it set aside (in the killed run or its own), keeps it exactly once, and leaves no
# staging folder or record draft behind.
# (The studios bundle alone, for speed.)
now="$home/added-now" before_added="$home/before-added"
mkdir "$now" "$before_added"
cp -R "$library/studios" "$now"
cp -R "$library/studios" "$before_added"
added="$(cd "$now" && find studios -name '*.lmcroom' | sort | tail -1)"
rm "$before_added/$added"
(cd "$before_added/studios" && printf '{ "id": "studios", "name": "Studios", "rooms": [ %s ] }\n' \
    "$(for file in *.lmcroom; do printf '{ "file": "%s" }, ' "$file"; done | sed 's/, $//')" > bundle.json)
no_room_listed_is_missing() {
    local file
    for file in $(grep -o '"file": *"[^"]*"' "$target/studios/bundle.json" | cut -d'"' -f4); do
        [ -e "$target/studios/$file" ] || return 1
    done
}
kept="$target/${room%.lmcroom} (your copy).lmcroom"
for kill_at in $(seq 1 20); do
    rm -rf "$HOME/.config"
    "$installer" "$before_added" > /dev/null
    echo "the user's room" > "$target/$room"
    killed=0
    killed_then_finished "$kill_at" "$kept" "as IRLibrary/${room%.lmcroom} (your copy).lmcroom" no_room_listed_is_missing \
        "$installer" "$now" && killed=1
    test "$(cat "$kept")" = "the user's room"
    test "$(find "$target" -name '*(your copy*' | wc -l)" -eq 1
    rm "$kept"
    diff -r "$now" "$target"
    [ "$killed" = 1 ] || break
done
test "$kill_at" -gt 3
rm -rf "$now" "$before_added"

# One at a time: while another program holds the user's folder the installer waits, and then
# installs.
rm -rf "$target/works"
exec 8>>"$HOME/.config/TessvaneDSP/Lumisca/included-files.lock"
flock 8
"$installer" "$library" > "$home/out" 8>&- &
waiting=$!
until grep -q "Waiting for another program" "$home/out" || ! kill -0 "$waiting" 2>/dev/null; do sleep 0.1; done
grep -q "Waiting for another program" "$home/out"
test ! -e "$target/works"
flock -u 8
exec 8>&-
wait "$waiting"
diff -r "$library" "$target"

# No generated library: an error, nothing installed.
rm -rf "$target"
if "$installer" "$home/absent"; then exit 1; fi
test ! -e "$target"
echo "installer ok"
