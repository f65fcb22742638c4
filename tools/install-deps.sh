#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (apt-get; npm fetches the fonts later).
# pandoc and groff render the user manual; groff's PDF device embeds ghostscript's URW fonts.
# It only ever adds packages: apt-get is told never to remove one. The plug-in is built without
# curl, so no curl flavour is named here; Debian's JUCE package brings the one it depends on.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ccache
    juce-modules-source juce-tools
    libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev libgl1-mesa-dev
    xvfb xauth imagemagick mesa-utils libxtst-dev
    pandoc groff ghostscript
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# npm comes with some Node.js distributions and as its own package with Debian's.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
