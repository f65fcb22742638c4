# Sourced by the installers' tests: damages an installed room library as a user's may be, and
# checks that an install repaired it.
#
#   damage_library LIBRARY   a shipped bundle deleted, a shipped room file damaged, a stray file
#                            in a shipped bundle; a bundle of the user's own and a file of theirs
#                            beside the bundles (their checksums kept in LIBRARY/../user-files.sums)
#   expect_repaired SHIPPED LIBRARY
#                            every shipped bundle as shipped; the user's files byte for byte as
#                            they were; nothing else in the library

damage_library() {
    local library="$1" room
    rm -rf "$library/rooms"
    room="$(find "$library/studios" -name '*.lmcroom' | head -1)"
    printf 'damaged' | dd of="$room" bs=1 seek=64 conv=notrunc status=none
    echo stray > "$library/works/stray.txt"
    mkdir -p "$library/mine"
    printf '{ "id": "mine", "name": "Mine" }\n' > "$library/mine/bundle.json"
    head -c 4096 /dev/urandom > "$library/mine/room.lmcroom"
    echo "my notes" > "$library/notes.txt"
    (cd "$library" && find mine notes.txt -type f -exec sha256sum {} +) > "$library/../user-files.sums"
}

expect_repaired() {
    local shipped="$1" library="$2" bundle
    for bundle in studios rooms works; do diff -r "$shipped/$bundle" "$library/$bundle"; done
    (cd "$library" && sha256sum --quiet -c ../user-files.sums)
    rm "$library/../user-files.sums"
    test "$(ls -A "$library" | sort | tr '\n' ' ')" = "mine notes.txt rooms studios works "
}
