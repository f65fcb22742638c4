# Sourced by the set-up installers' tests: runs an installer that is killed (SIGKILL, as a crash
# or the system stops it) just before a given move of a file, so that a test can check what each
# stop point leaves.
#
#   killed_before_move N COMMAND...   runs COMMAND with an "mv" that kills it before its Nth
#                                     call; true when it was killed, false when it ended first

killed_before_move() {
    local at="$1" bin status=0
    shift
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
    PATH="$bin:$PATH" "$@" 2>/dev/null || status=$?
    rm -rf "$bin"
    [ "$status" -eq 137 ]
}
