# Sourced by the set-up installers' tests: runs an installer that is killed (SIGKILL, as a crash
# or the system stops it) just before a given move of a file, and then whole, to check what each
# stop point leaves.
#
#   killed_then_finished N KEPT NAMED CHECK COMMAND...
#       runs COMMAND killed before its Nth call of "mv", then CHECK (a command that fails on what
#       a stop must never leave), then COMMAND whole; the test stops when KEPT, there after the
#       killed run, is named as NAMED by neither run, or when anything half-copied is left in the
#       per-user folder. True when the first run was killed, false when it ended before its Nth
#       move.

killed_then_finished() {
    local at="$1" kept="$2" named="$3" check="$4" bin status=0 out next kept_then=0 leftovers
    shift 4
    bin="$(mktemp -d)"
    echo 0 > "$bin/moves"
    cat > "$bin/mv" <<SHIM
#!/usr/bin/env bash
count=\$(( \$(cat "$bin/moves") + 1 ))
echo "\$count" > "$bin/moves"
if [ "\$count" -eq $at ]; then kill -9 "\$PPID"; exit 1; fi
exec /usr/bin/mv "\$@"
SHIM
    chmod +x "$bin/mv"
    out="$(PATH="$bin:$PATH" "$@" 2>/dev/null)" || status=$?
    rm -rf "$bin"
    if ! "$check"; then echo "killed before move $at: $check" >&2; exit 1; fi
    [ ! -e "$kept" ] || kept_then=1
    next="$("$@")"
    if [ "$kept_then" = 1 ] && ! grep -qF "$named" <<< "$out$next"; then
        echo "killed before move $at: $kept was named by neither run" >&2; exit 1
    fi
    leftovers="$(find "$HOME/.config/TessvaneDSP/Lumisca" -maxdepth 1 \( -name '.*' -o -name '*.new.*' \))"
    if [ -n "$leftovers" ]; then echo "killed before move $at: left $leftovers" >&2; exit 1; fi
    [ "$status" -eq 137 ]
}
