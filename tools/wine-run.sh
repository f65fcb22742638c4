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
        # Windows of their own, not left to a window manager: the virtual display has none, and
        # Wine waits 2 s for one whenever a managed window is destroyed.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
        wineserver -w
        touch "$WINEPREFIX/.lumisca-ready"
    fi
    # The Wine server that programs started here share, started apart from this program's
    # output: a server that a program starts holds that program's output open until the server
    # ends, seconds after the last program of the prefix, so CTest would wait for every other
    # test of the prefix. (When one is already running, this one ends at once.) Started under the
    # lock: programs of the prefix started at the same moment otherwise race the server's start,
    # and one of them may fail without a word. The server must not inherit the lock: it would
    # hold it for its whole life, and every later program would wait for the server to end.
    wineserver -p5 </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"

# The program's output goes to files this script follows, never straight to the caller. The
# programs Wine starts beside a prefix's first program (its services, device manager, desktop)
# inherit that program's output and live until the prefix's last program ends: a caller reading a
# pipe to its end, as CTest does, would wait for every other test of the prefix. So this script
# ends when the program does, with its exit status, and a timeout that ends this script ends the
# test whatever Wine left running. (The files sit beside the prefix, removed with each run.)
output="$(mkdir -p "$WINEPREFIX-output" && mktemp -d "$WINEPREFIX-output/run.XXXXXX")"
trap 'rm -rf "$output"' EXIT
wine "$@" >"$output/out" 2>"$output/err" &
program=$!
tail -q -s 0.2 -n +1 -f --pid="$program" "$output/out" &
tail -q -s 0.2 -n +1 -f --pid="$program" "$output/err" >&2 &
status=0
wait "$program" || status=$?
wait # the followers end once they have passed on what the program wrote
exit "$status"
