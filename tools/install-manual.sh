#!/usr/bin/env bash
# Installs the built user manual as "Lumisca-Manual.pdf" in the plug-in's per-user folder, where
# Help > Manual looks for it, by the plug-in's rules (support/included-files-record.sh): a manual
# an earlier install placed there is replaced; one that differs from it and from this one (the
# user's own) is kept beside it as "Lumisca-Manual (your copy).pdf"; anything else there under
# that name (a folder, a link the user made) is left alone.
# The per-user folder is the one the plug-in uses: TessvaneDSP/Lumisca in ~/.config (JUCE does
# not follow XDG_CONFIG_HOME, so neither does this).
#
#   tools/install-manual.sh BUILT-MANUAL-PDF
set -euo pipefail
source "$(dirname "$0")/support/included-files-record.sh"

source_pdf="${1:?usage: install-manual.sh BUILT-MANUAL-PDF}"
user_folder="$HOME/.config/TessvaneDSP/Lumisca"
target="$user_folder/Lumisca-Manual.pdf"

if [ ! -f "$source_pdf" ] || [ "$(head -c 5 "$source_pdf")" != "%PDF-" ]; then
    echo "No built manual at $source_pdf" >&2
    exit 1
fi

record_open "$user_folder" || exit 0

if [ -L "$target" ] || { [ -e "$target" ] && [ ! -f "$target" ]; }; then
    echo "Something else is at $target: left as it is, the manual is not installed."
    exit 0
fi

# Copied beside the target and renamed, so the target is always either the old or the new copy.
# A copy a killed run left goes first (the lock is ours: no run copies now).
rm -f "$user_folder"/.Lumisca-Manual.pdf.partial.*
partial="$(mktemp "$user_folder/.Lumisca-Manual.pdf.partial.XXXXXX")"
trap 'rm -f "$partial"' EXIT
cp "$source_pdf" "$partial"
chmod 644 "$partial"
installed=0
install_file "$partial" "$target" "Lumisca-Manual.pdf" || installed=$?
record_close
if [ "$installed" != 0 ]; then
    echo "Could not install the manual as $target: left as it was" >&2
    exit 1
fi
echo "Installed the manual as $target"
