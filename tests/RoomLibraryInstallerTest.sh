#!/usr/bin/env bash
# The room-library installer copies the library into an absent per-user folder and leaves an
# existing one (even an empty one) exactly as it was.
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

# A user's own library stays untouched.
rm -rf "$target"
mkdir -p "$target/mine"
echo keep > "$target/mine/bundle.json"
"$installer" "$library"
test "$(ls "$target")" = "mine"
test "$(cat "$target/mine/bundle.json")" = "keep"

# No generated library: an error, nothing installed.
rm -rf "$target"
if "$installer" "$home/absent"; then exit 1; fi
test ! -e "$target"
echo "installer ok"
