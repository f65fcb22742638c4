#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, in the build tree's own Wine prefix:
#
#   tools/wine-run.sh PREFIX-FOLDER program.exe [arguments...]
#
# The prefix is made on first use. Wine's debugger is off, so a crash ends the program with a
# failure instead of waiting at a dialog; Wine's own messages are off. Absolute paths in the
# arguments work as they are: the working folder is on Wine's drive Z:, the root of this machine.
set -euo pipefail

export WINEPREFIX="${1:?usage: wine-run.sh PREFIX-FOLDER program.exe [arguments...]}"
shift
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no debugger.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
export WINEARCH=win64

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.lumisca-ready" ]; then
        rm -rf "$WINEPREFIX"
        wine wineboot --init >/dev/null 2>&1 || true
        wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
        wineserver -w
        touch "$WINEPREFIX/.lumisca-ready"
    fi
    # The Wine server that programs started here share, started apart from this program's
    # output: a server that a program starts holds that program's output open until the server
    # ends, seconds after the last program of the prefix, so CTest would wait for every other
    # test of the prefix. (When one is already running, this one ends at once.) Started under the
    # lock: programs of the prefix started at the same moment otherwise race the server's start,
    # and one of them may fail without a word.
    wineserver -p5 </dev/null >/dev/null 2>&1 || true
) 9>"$WINEPREFIX.lock"

# The program's output reaches the caller through this script's own copies (cat), never straight
# from Wine's processes: Wine detaches the processes a program starts from it, and one left
# running that held the caller's pipe would keep CTest waiting after a timeout had ended the test.
# This way CTest's timeout, which ends this script and its children, ends the test whatever the
# program left behind. The exit status is the program's.
{ wine "$@" 2>&1 1>&3 3>&- | cat >&2; } 3>&1 | cat
