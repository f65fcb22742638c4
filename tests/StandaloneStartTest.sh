#!/usr/bin/env bash
# The Standalone as a user starts it: its window shows on the (virtual) display, and asked to quit
# as Ctrl+C in its terminal asks, it ends cleanly. Its per-user files go to a home of its own.
#
#   StandaloneStartTest.sh path/to/Lumisca [screenshot.png]     (needs DISPLAY: run under xvfb-run)
set -euo pipefail
standalone="$1"
screenshot="${2:-}"
[ -n "${DISPLAY:-}" ] || { echo "No display: run under xvfb-run" >&2; exit 2; }

work="$(mktemp -d)"
pid=""
cleanup() {
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export LUMISCA_USER_DATA_DIR="$HOME/.config"     # a test build's; a release reads no variable
mkdir -p "$XDG_CONFIG_HOME"

"$standalone" > "$work/output" 2>&1 &
pid=$!

# Waits for the window to be mapped (or the program to end), up to a bound for a loaded machine.
shown=0
for _ in $(seq 1 1200); do
    if ! kill -0 "$pid" 2>/dev/null; then
        break
    fi
    if xwininfo -root -tree 2>/dev/null | grep -q '"Lumisca"'; then
        shown=1
        break
    fi
    sleep 0.1
done

if [ "$shown" != 1 ]; then
    echo "The Standalone's window did not show"
    cat "$work/output"
    exit 1
fi

# Shown means drawn: the screen, black until the window paints, gets its colours.
picture="${screenshot:-$work/screen.png}"
painted=0
for _ in $(seq 1 600); do
    if import -window root "$picture" 2>/dev/null &&
       [ "$(convert "$picture" -format '%[fx:mean > 0.02 ? 1 : 0]' info: 2>/dev/null)" = 1 ]; then
        painted=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$painted" != 1 ]; then
    echo "The Standalone's window showed but was never drawn"
    cat "$work/output"
    exit 1
fi

kill -INT "$pid"
status=0
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "The Standalone did not quit when asked"
    cat "$work/output"
    exit 1
fi
wait "$pid" || status=$?
pid=""
if [ "$status" != 0 ]; then
    echo "The Standalone quit with status $status"
    cat "$work/output"
    exit 1
fi
echo "standalone started, showed its window and quit cleanly"
