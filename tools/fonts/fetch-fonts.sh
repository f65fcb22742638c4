#!/usr/bin/env bash
# Fetches the typefaces that Lumisca embeds and copies them into OUTDIR under
# resource-friendly names ("Montserrat-BoldItalic.ttf" becomes the resource
# MontserratBoldItalic_ttf). The SIL Open Font License texts go to the sibling
# folder "font-licences" so that they never end up among the embedded resources.
#
# Usage: tools/fonts/fetch-fonts.sh OUTDIR
#
# The font packages are pinned in package.json / package-lock.json next to this
# script and installed with "npm ci" whenever node_modules is missing or older
# than the lock file. A file in OUTDIR is only rewritten when its content
# changed, so repeated runs do not trigger rebuilds. On success the script
# prints a single summary line; on any problem it exits non-zero with a message.

set -euo pipefail

die() {
    echo "fetch-fonts: error: $*" >&2
    exit 1
}

if [ $# -ne 1 ] || [ -z "$1" ]; then
    die "usage: $0 OUTDIR"
fi

script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
modules="$script_dir/node_modules"
installed_lock="$modules/.package-lock.json"

mkdir -p "$1" || die "cannot create output folder '$1'"
out_dir="$(cd "$1" && pwd)"
licence_dir="$(dirname "$out_dir")/font-licences"
mkdir -p "$licence_dir" || die "cannot create licence folder '$licence_dir'"

# --- install the pinned packages when needed --------------------------------

needs_install=0
if [ ! -f "$installed_lock" ]; then
    needs_install=1
elif [ "$script_dir/package-lock.json" -nt "$installed_lock" ] ||
     [ "$script_dir/package.json" -nt "$installed_lock" ]; then
    needs_install=1
fi

if [ "$needs_install" -eq 1 ]; then
    command -v npm >/dev/null 2>&1 || die "npm is not installed; it is needed to fetch the fonts"
    npm_log="$(mktemp)"
    if ! (cd "$script_dir" && npm ci --no-audit --no-fund --loglevel=error) >"$npm_log" 2>&1; then
        cat "$npm_log" >&2
        rm -f "$npm_log"
        die "'npm ci' failed in $script_dir"
    fi
    rm -f "$npm_log"
    # npm ci keeps the lock file's timestamp; mark the install as current.
    [ -f "$installed_lock" ] && touch "$installed_lock"
fi

# --- copy helpers --------------------------------------------------------------

updated=0

# copy_if_changed SOURCE TARGET: replaces TARGET only when its bytes differ.
copy_if_changed() {
    local src="$1" dst="$2"
    [ -f "$src" ] || die "missing file '$src' (package incomplete? delete $modules and retry)"
    if [ -f "$dst" ] && cmp -s "$src" "$dst"; then
        return 0
    fi
    local tmp="$dst.tmp.$$"
    cp "$src" "$tmp" || { rm -f "$tmp"; die "cannot write '$dst'"; }
    mv -f "$tmp" "$dst" || { rm -f "$tmp"; die "cannot write '$dst'"; }
    updated=$((updated + 1))
}

weight_of() {
    case "$1" in
        Thin) echo 100 ;;
        ExtraLight) echo 200 ;;
        Light) echo 300 ;;
        Regular) echo 400 ;;
        Medium) echo 500 ;;
        SemiBold) echo 600 ;;
        Bold) echo 700 ;;
        ExtraBold) echo 800 ;;
        Black) echo 900 ;;
        *) die "unknown font weight '$1'" ;;
    esac
}

copied=0

# copy_font PACKAGE FAMILY STYLE, e.g. copy_font montserrat Montserrat BoldItalic
# Package files are named like Montserrat_700Bold_Italic.ttf; Regular italic is
# Montserrat_400Regular_Italic.ttf but is published as Montserrat-Italic.ttf.
copy_font() {
    local package="$1" family="$2" style="$3"
    local weight_name="$style" suffix=""
    if [ "$style" = "Italic" ]; then
        weight_name="Regular"
        suffix="_Italic"
    elif [ "${style%Italic}" != "$style" ]; then
        weight_name="${style%Italic}"
        suffix="_Italic"
    fi
    local folder
    folder="$(weight_of "$weight_name")$weight_name$suffix"
    copy_if_changed "$modules/@expo-google-fonts/$package/$folder/${family}_$folder.ttf" \
                    "$out_dir/$family-$style.ttf"
    copied=$((copied + 1))
}

# --- the 37 embedded fonts --------------------------------------------------------

for style in Bold ExtraBold ExtraLight Light Medium Regular SemiBold; do
    copy_font dosis Dosis "$style"
done

for style in Bold BoldItalic ExtraBold ExtraBoldItalic ExtraLight ExtraLightItalic \
             Italic Light LightItalic Medium MediumItalic Regular SemiBold \
             SemiBoldItalic Thin ThinItalic; do
    copy_font montserrat Montserrat "$style"
done

for style in Bold BoldItalic ExtraLight ExtraLightItalic Italic Light LightItalic \
             Medium MediumItalic Regular SemiBold SemiBoldItalic Thin ThinItalic; do
    copy_font roboto-mono RobotoMono "$style"
done

[ "$copied" -eq 37 ] || die "expected 37 fonts, handled $copied"

# --- licences -------------------------------------------------------------------------

copy_if_changed "$modules/@expo-google-fonts/dosis/LICENSE_FONT" "$licence_dir/OFL-Dosis.txt"
copy_if_changed "$modules/@expo-google-fonts/montserrat/LICENSE_FONT" "$licence_dir/OFL-Montserrat.txt"
copy_if_changed "$modules/@expo-google-fonts/roboto-mono/LICENSE_FONT" "$licence_dir/OFL-RobotoMono.txt"

echo "fetch-fonts: $copied fonts in $out_dir ($updated file(s) updated), licences in $licence_dir"
