#!/usr/bin/env bash
# The test command runs what its options ask for, or refuses: the Windows tests alone with a
# sanitizer (which only the Linux build has) are refused; a sanitizer otherwise runs the Linux
# tests alone. Runs a copy of tools/run-tests.sh whose builds and test runs are stand-ins that
# only note that they ran.
#
#   RunTestsOptionsTest.sh tools/run-tests.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tools" "$work/bin" "$work/build" "$work/build-windows"
cp "$script" "$work/tools/run-tests.sh"
for stand_in in bin/cmake bin/ctest bin/xvfb-run bin/wineserver tools/build-windows.sh; do
    printf '#!/bin/sh\necho "%s" >> "%s/ran"\n' "$(basename "$stand_in")" "$work" > "$work/$stand_in"
    chmod +x "$work/$stand_in"
done

failures=0
# LUMISCA_WINDOWS | LUMISCA_CMAKE_ARGS | exit status | what ran, in order
while IFS='|' read -r windows cmake_args status ran; do
    rm -f "$work/ran"
    actual=0
    PATH="$work/bin:$PATH" LUMISCA_WINDOWS="$windows" LUMISCA_CMAKE_ARGS="$cmake_args" \
        LUMISCA_BUILD_DIR="$work/build" LUMISCA_WINDOWS_BUILD_DIR="$work/build-windows" \
        "$work/tools/run-tests.sh" > "$work/output" 2>&1 || actual=$?
    touch "$work/ran"
    actual_ran="$(tr "\n" " " < "$work/ran" | sed "s/ $//")"
    if [ "$actual" != "$status" ] || [ "$actual_ran" != "$ran" ]; then
        echo "LUMISCA_WINDOWS=$windows LUMISCA_CMAKE_ARGS=$cmake_args: exit $actual (expected $status), ran '$actual_ran' (expected '$ran')"
        cat "$work/output"
        failures=$((failures + 1))
    fi
done <<'CASES'
only|-DLUMISCA_SANITIZER=address|2|
only|-DLUMISCA_SANITIZER=thread|2|
1|-DLUMISCA_SANITIZER=address|0|cmake cmake ctest
only||0|build-windows.sh wineserver xvfb-run wineserver
0||0|cmake cmake ctest
CASES

[ "$failures" -eq 0 ]
echo "test command options ok"
