#!/usr/bin/env bash
# Installs the built user manual as "Lumisca-Manual.pdf" in the plug-in's per-user folder, where
# Help > Manual looks for it. A regular file of that name that differs from it (an earlier
# version, or the user's own) is kept beside it as "Lumisca-Manual (your copy).pdf", as the
# plug-in keeps it; anything else there under that name (a folder, a link the user made) is left
# alone.
# The per-user folder is the one the plug-in uses: TessvaneDSP/Lumisca in ~/.config (JUCE does
# not follow XDG_CONFIG_HOME, so neither does this).
#
#   tools/install-manual.sh BUILT-MANUAL-PDF
set -euo pipefail
source "$(dirname "$0")/support/keep-aside.sh"

source_pdf="${1:?usage: install-manual.sh BUILT-MANUAL-PDF}"
user_folder="$HOME/.config/TessvaneDSP/Lumisca"
target="$user_folder/Lumisca-Manual.pdf"

if [ ! -f "$source_pdf" ] || [ "$(head -c 5 "$source_pdf")" != "%PDF-" ]; then
    echo "No built manual at $source_pdf" >&2
    exit 1
fi

if [ -L "$target" ] || { [ -e "$target" ] && [ ! -f "$target" ]; }; then
    echo "Something else is at $target: left as it is, the manual is not installed."
    exit 0
fi

# Copied beside the target and renamed, so the target is always either the old or the new copy.
mkdir -p "$user_folder"
partial="$(mktemp "$user_folder/.Lumisca-Manual.pdf.partial.XXXXXX")"
trap 'rm -f "$partial"' EXIT
cp "$source_pdf" "$partial"
chmod 644 "$partial"
if [ -f "$target" ] && ! cmp -s "$partial" "$target"; then
    kept="$(keep_aside "$target")"
    echo "Kept the manual that was there as $kept"
fi
mv -f -T "$partial" "$target"
trap - EXIT
echo "Installed the manual as $target"
