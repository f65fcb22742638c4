#!/usr/bin/env bash
# Builds the 64-bit Windows release on Debian: the VST3 bundle, the Standalone and the installer,
# left in build-windows/dist/. Installs the cross compiler, Wine and NSIS if missing, builds the
# Windows libraries Debian does not ship (FFTW, zlib, libpng, libjpeg-turbo) from Debian's own
# source packages once into a cache, and cross-builds with cmake/WindowsToolchain.cmake.
#
#   --libraries                 installs the tools and builds the libraries only (CI builds them
#                               while the Linux release compiles)
#   LUMISCA_WINDOWS_BUILD_DIR   build tree (default build-windows/)
#   LUMISCA_WINDOWS_DEPS_CACHE  the built libraries (default ~/.cache/lumisca-windows-deps)
#   LUMISCA_WINDOWS_TARGETS     what to build (default: the release; run-tests.sh adds the tests)
#   LUMISCA_WINDOWS_CMAKE_ARGS  extra CMake arguments of the Windows build (the release is built
#                               without the tests; run-tests.sh turns them on)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMISCA_WINDOWS_BUILD_DIR:-$root/build-windows}"
cache="${LUMISCA_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumisca-windows-deps}"
jobs="${LUMISCA_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# --- Tools -------------------------------------------------------------------------------------
# The Linux build's own packages (JUCE, juceaide, pandoc, npm, ...) come from install-deps.sh.
"$root/tools/install-deps.sh"

tools=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine nsis dpkg-dev xvfb xauth imagemagick)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
fi

# --- Source packages ---------------------------------------------------------------------------
# apt-get source needs a deb-src entry: when there is none, one is added for the suites and
# components this machine already takes from Debian's archive.
ensure_deb_src() {
    local list=/etc/apt/sources.list.d/lumisca-deb-src.sources tmp f
    tmp="$(mktemp)"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas of Debian's own archive, made source stanzas.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ && !/Enabled: *no/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done > "$tmp"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # One-line entries: deb [options] uri suite components...
        sed -nE 's/^deb +(\[[^]]*\] +)?([^ ]*debian[^ ]*) +([^ ]+) +(.*)$/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/p' "$f"
    done >> "$tmp"
    [ -s "$tmp" ] || { echo "No Debian archive in apt's sources to take source packages from" >&2; exit 1; }
    "${sudo_cmd[@]}" install -m 644 "$tmp" "$list"
    rm -f "$tmp"
    "${sudo_cmd[@]}" apt-get update -qq
}

# Every version of source package $1 in the configured archives, newest first.
source_versions() {
    { apt-cache showsrc --only-source "$1" 2>/dev/null || true; } | awk '/^Version:/ { print $2 }' | sort -rVu
}

# Unpacks Debian's source package $1 version $2 (patches applied) into $3 and prints the source
# folder; fails when the archive cannot give it.
fetch_source() {
    local package="$1" version="$2" dir="$3"
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --only-source "$package=$version" >/dev/null 2>&1) || return 1
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# --- Windows libraries -------------------------------------------------------------------------
# Each library is built once into its own prefix, named by its Debian source version and a key of
# its recipe (the build function, the compiler, the toolchain file and the prefixes it builds
# against), so a changed recipe builds anew; a prefix with a .complete stamp is reused as it is.
# Of zlib, libpng and libjpeg-turbo only the static libraries and headers the build links are
# made, no programs, tests or manuals.
cc="$host-gcc-posix"
cxx="$host-g++-posix"
build_library() {
    local package="$1" dependencies="${2:-}" versions version key prefix work src
    versions="$(source_versions "$package")"
    if [ -z "$versions" ]; then
        ensure_deb_src
        versions="$(source_versions "$package")"
    fi
    key="$({ declare -f "build_$package"; "$cc" --version | head -1
             cat "$root/cmake/WindowsToolchain.cmake"; echo "$dependencies"; } | sha256sum | cut -c1-12)"
    work="$cache/work/$package"
    # One build of a package at a time in this cache (builds in other trees share it); the lock
    # goes with this function's subshell.
    exec 9>"$cache/$package.lock"
    flock 9
    # The newest version the archive gives (a mirror may lack the newest update's files).
    for version in $versions; do
        prefix="$cache/$package-${version//:/_}-$key"
        if [ -f "$prefix/.complete" ]; then
            echo "$prefix"
            return
        fi
        src="$(fetch_source "$package" "$version" "$work")" || continue
        echo "Building $package $version for Windows into $prefix" >&2
        rm -rf "$prefix"
        ("build_$package" "$src" "$prefix" >"$work.log" 2>&1) || {
            echo "Building $package failed; see $work.log" >&2
            tail -30 "$work.log" >&2
            return 1
        }
        touch "$prefix/.complete"
        rm -rf "$work"
        echo "$prefix"
        return
    done
    echo "Could not fetch Debian's source package $package (versions: ${versions:-none})" >&2
    return 1
}

# install_files DESTINATION FILE...: copies the built files into a prefix folder.
install_files() {
    local dest="$1"
    shift
    mkdir -p "$dest" && cp "$@" "$dest/"
}

# The build functions chain their steps with &&: errexit does not hold inside build_library,
# which runs in a command substitution whose failure the caller handles.
build_zlib() {
    local src="$1" prefix="$2"
    cd "$src" &&
    CHOST="$host" CC="$cc" AR="$host-ar" RANLIB="$host-ranlib" ./configure --static --prefix="$prefix" &&
    make -j"$jobs" libz.a &&
    install_files "$prefix/lib" libz.a &&
    install_files "$prefix/include" zlib.h zconf.h
}

build_libpng1.6() {
    local src="$1" prefix="$2"
    cd "$src" &&
    ./configure --host="$host" --prefix="$prefix" --enable-static --disable-shared CC="$cc" CFLAGS=-O2 \
        CPPFLAGS="-I$zlib_prefix/include" LDFLAGS="-L$zlib_prefix/lib" &&
    make -j"$jobs" libpng16.la &&
    install_files "$prefix/lib" .libs/libpng16.a &&
    install_files "$prefix/include" png.h pngconf.h pnglibconf.h
}

build_libjpeg-turbo() {
    local src="$1" prefix="$2"
    cmake -S "$src" -B "$src/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/WindowsToolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF \
        -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF \
        -DCMAKE_C_COMPILER_LAUNCHER= &&
    cmake --build "$src/build" --target jpeg-static -j "$jobs" &&
    install_files "$prefix/lib" "$src/build/libjpeg.a" &&
    # JUCE's loader reads libjpeg's internals (jpegint.h), as Debian's libjpeg-dev installs them.
    install_files "$prefix/include" "$src/build/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" \
        "$src/jerror.h" "$src/jpegint.h" &&
    # JUCE includes jpeglib.h inside a namespace of its own, after windows.h: "boolean" must be
    # declared there too, not skipped because Windows' rpcndr.h declared it globally (the same
    # type, unsigned char, so both declarations agree).
    sed -i '/#ifndef __RPCNDR_H__/,/#endif/{/#ifndef __RPCNDR_H__/d;/#endif/d}' "$prefix/include/jconfig.h"
}

# Single precision with the SIMD paths the engine's machines have, and FFTW's threads library
# (not linked: the engine guards FFTW's planner with hooks of its own). Nearly all of its time
# goes into the SIMD codelets; its own tests and tools add little.
build_fftw3() {
    local src="$1" prefix="$2"
    cd "$src" &&
    ./configure --host="$host" --prefix="$prefix" --enable-static --disable-shared \
        --enable-single --enable-sse2 --enable-avx --enable-avx2 --enable-threads \
        --with-our-malloc --disable-fortran --disable-doc CC="$cc" &&
    make -j"$jobs" && make install
}

mkdir -p "$cache"
zlib_prefix="$(build_library zlib)" || exit 1
png_prefix="$(build_library libpng1.6 "$zlib_prefix")" || exit 1
jpeg_prefix="$(build_library libjpeg-turbo)" || exit 1
fftw_prefix="$(build_library fftw3)" || exit 1
deps_path="$zlib_prefix;$png_prefix;$jpeg_prefix;$fftw_prefix"
if [ "${1:-}" = --libraries ]; then
    echo "The Windows libraries are in $cache"
    exit 0
fi

# --- The cross build ---------------------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/WindowsToolchain.cmake" \
    -DLUMISCA_WINDOWS_DEPS="$deps_path" \
    -DLUMISCA_BUILD_BENCH=OFF -DLUMISCA_BUILD_TESTS=OFF ${LUMISCA_WINDOWS_CMAKE_ARGS:-}
cmake --build "$build" --target ${LUMISCA_WINDOWS_TARGETS:-lumisca_windows_dist} -j "$jobs"
