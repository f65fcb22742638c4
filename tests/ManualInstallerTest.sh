#!/usr/bin/env bash
# The built manual is a PDF; the set-up's manual installer puts it into the per-user folder,
# replaces another copy, which it keeps beside it, and leaves anything else of that name alone.
set -euo pipefail
source "$(dirname "$0")/support/KilledRun.sh"
installer="$1"
manual="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/elsewhere"   # the plug-in does not follow it, so neither may the installer
target="$HOME/.config/TessvaneDSP/Lumisca/Lumisca-Manual.pdf"

test "$(head -c 5 "$manual")" = "%PDF-"
test "$(grep -c -a '/Type /Page\b' "$manual")" -gt 3

"$installer" "$manual"
cmp "$manual" "$target"
test ! -e "$XDG_CONFIG_HOME"

# Another copy is replaced, and kept beside it; the same copy stays as it is.
echo "old" > "$target"
"$installer" "$manual"
cmp "$manual" "$target"
test "$(cat "${target%.pdf} (your copy).pdf")" = "old"
"$installer" "$manual"
test ! -e "${target%.pdf} (your copy 2).pdf"
rm "${target%.pdf} (your copy).pdf"

# An update of the manual replaces the one an earlier install placed silently, and keeps the
# one the user changed.
printf '%%PDF- the release before' > "$home/previous.pdf"
"$installer" "$home/previous.pdf" > /dev/null
"$installer" "$manual" > "$home/out"
cmp "$manual" "$target"
test ! -e "${target%.pdf} (your copy).pdf"
if grep -q "Kept" "$home/out"; then exit 1; fi
"$installer" "$home/previous.pdf" > /dev/null
echo "mine" > "$target"
"$installer" "$manual" > /dev/null
cmp "$manual" "$target"
test "$(cat "${target%.pdf} (your copy).pdf")" = "mine"
rm "${target%.pdf} (your copy).pdf"

# An update killed before each move in turn, for a user who changed the manual: the next run
# installs the new one, names the user's manual set aside (in the killed run or its own), keeps
# it exactly once, and leaves no partial copy or record draft behind.
kept="${target%.pdf} (your copy).pdf"
for kill_at in $(seq 1 10); do
    rm -rf "$HOME/.config"
    "$installer" "$home/previous.pdf" > /dev/null
    echo "mine" > "$target"
    killed=0
    killed_then_finished "$kill_at" "$kept" "as Lumisca-Manual (your copy).pdf" true "$installer" "$manual" && killed=1
    cmp "$manual" "$target"
    test "$(cat "$kept")" = "mine"
    test ! -e "${target%.pdf} (your copy 2).pdf"
    [ "$killed" = 1 ] || break
done
test "$kill_at" -gt 3
rm "$kept"

# A folder or a link of that name is not ours: untouched.
rm "$target"
mkdir "$target"
"$installer" "$manual"
test -d "$target"
rmdir "$target"
echo "mine" > "$home/mine.pdf"
ln -s "$home/mine.pdf" "$target"
"$installer" "$manual"
test "$(cat "$target")" = "mine"
rm "$target"

# No built manual: an error, nothing installed.
if "$installer" "$home/absent.pdf"; then exit 1; fi
if "$installer" "$home/mine.pdf"; then exit 1; fi
test ! -e "$target"
echo "manual installer ok"
