#!/usr/bin/env bash
# The test command runs what its options ask for, or refuses: the Windows tests alone with a
# sanitizer (which only the Linux build has) are refused; a sanitizer otherwise runs the Linux
# tests alone, whether the arguments name it (typed or not) or the build tree's cache holds it;
# CTest is always told that a run in which no test matched fails; a run that skips the Windows
# tests for a sanitizer says so on its last line. Runs a copy of tools/run-tests.sh whose builds and test runs are stand-ins that
# only note that they ran.
#
#   RunTestsOptionsTest.sh tools/run-tests.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tools" "$work/bin" "$work/build" "$work/build-windows"
cp "$script" "$work/tools/run-tests.sh"
for stand_in in bin/cmake bin/xvfb-run bin/wineserver tools/build-windows.sh; do
    printf '#!/bin/sh\necho "%s" >> "%s/ran"\n' "$(basename "$stand_in")" "$work" > "$work/$stand_in"
    chmod +x "$work/$stand_in"
done
# CTest notes whether it was told to fail when no test matched.
printf '#!/bin/sh\ncase " $* " in *" --no-tests=error "*) echo ctest ;; *) echo ctest-passing-none ;; esac >> "%s/ran"\n' \
    "$work" > "$work/bin/ctest"
chmod +x "$work/bin/ctest"

failures=0
# LUMISCA_WINDOWS | LUMISCA_CMAKE_ARGS | the sanitizer in the Linux build's cache | exit status |
# what ran, in order | what the last line says (when it matters)
while IFS='|' read -r windows cmake_args cached status ran last; do
    rm -f "$work/ran" "$work/build/CMakeCache.txt"
    [ -z "$cached" ] || printf 'LUMISCA_BUILD_TESTS:BOOL=ON\nLUMISCA_SANITIZER:STRING=%s\n' "$cached" > "$work/build/CMakeCache.txt"
    actual=0
    PATH="$work/bin:$PATH" LUMISCA_WINDOWS="$windows" LUMISCA_CMAKE_ARGS="$cmake_args" \
        LUMISCA_BUILD_DIR="$work/build" LUMISCA_WINDOWS_BUILD_DIR="$work/build-windows" \
        "$work/tools/run-tests.sh" > "$work/output" 2>&1 || actual=$?
    touch "$work/ran"
    actual_ran="$(tr "\n" " " < "$work/ran" | sed "s/ $//")"
    if [ "$actual" != "$status" ] || [ "$actual_ran" != "$ran" ]; then
        echo "LUMISCA_WINDOWS=$windows LUMISCA_CMAKE_ARGS=$cmake_args cached '$cached': exit $actual (expected $status), ran '$actual_ran' (expected '$ran')"
        cat "$work/output"
        failures=$((failures + 1))
    fi
    if [ -n "$last" ] && ! tail -n 1 "$work/output" | grep -qF "$last"; then
        echo "LUMISCA_WINDOWS=$windows LUMISCA_CMAKE_ARGS=$cmake_args cached '$cached': the last line is not '$last'"
        cat "$work/output"
        failures=$((failures + 1))
    fi
done <<'CASES'
only|-DLUMISCA_SANITIZER=address||2||
only|-DLUMISCA_SANITIZER=thread||2||
only|-DLUMISCA_SANITIZER:STRING=address||2||
only||thread|2||
1|-DLUMISCA_SANITIZER=address||0|cmake cmake ctest|The Windows tests did not run: the Linux build has the address sanitizer
1|-DLUMISCA_SANITIZER:STRING=thread||0|cmake cmake ctest|The Windows tests did not run: the Linux build has the thread sanitizer
1|-DLUMISCA_BUILD_BENCH=OFF|address|0|cmake cmake ctest|The Windows tests did not run
1|-DLUMISCA_SANITIZER=|address|0|cmake cmake ctest build-windows.sh wineserver xvfb-run wineserver|
only|||0|build-windows.sh wineserver xvfb-run wineserver|
0|||0|cmake cmake ctest|
CASES

[ "$failures" -eq 0 ]
echo "test command options ok"
