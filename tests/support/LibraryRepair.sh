# Sourced by the installers' tests: damages an installed room library as a user's may be, and
# checks that an install repaired it.
#
#   damage_library LIBRARY   a shipped bundle deleted, a shipped room file damaged, a file of the
#                            user's in a shipped bundle; a bundle of the user's own and a file of
#                            theirs beside the bundles (their checksums, and the damaged room's
#                            under the name it is kept as, in LIBRARY/../user-files.sums)
#   expect_repaired SHIPPED LIBRARY
#                            every shipped file as shipped; the user's files byte for byte as
#                            they were, the damaged room kept beside the one that replaced it as
#                            "name (your copy).lmcroom"; nothing else in the library
#   expect_replaced_whole SHIPPED LIBRARY
#                            (the installer's own machine-wide library) every shipped bundle
#                            exactly as shipped; the bundle and file beside them as they were

damage_library() {
    local library="$1" room
    rm -rf "$library/rooms"
    room="$(cd "$library" && find studios -name '*.lmcroom' | sort | head -1)"
    printf 'damaged' | dd of="$library/$room" bs=1 seek=64 conv=notrunc status=none
    echo stray > "$library/works/stray.txt"
    mkdir -p "$library/mine"
    printf '{ "id": "mine", "name": "Mine" }\n' > "$library/mine/bundle.json"
    head -c 4096 /dev/urandom > "$library/mine/room.lmcroom"
    echo "my notes" > "$library/notes.txt"
    (cd "$library" && find mine notes.txt works/stray.txt -type f -exec sha256sum {} + &&
        sha256sum "$room" | sed 's/\.lmcroom$/ (your copy).lmcroom/') > "$library/../user-files.sums"
}

expect_repaired() {
    local shipped="$1" library="$2"
    (cd "$shipped" && find . -type f -exec sha256sum {} +) | (cd "$library" && sha256sum --quiet -c -)
    (cd "$library" && sha256sum --quiet -c ../user-files.sums)
    test "$(cd "$library" && find . -type f | wc -l)" -eq \
         "$(( $(cd "$shipped" && find . -type f | wc -l) + $(wc -l < "$library/../user-files.sums") ))"
    rm "$library/../user-files.sums"
    test "$(ls -A "$library" | sort | tr '\n' ' ')" = "mine notes.txt rooms studios works "
}

expect_replaced_whole() {
    local shipped="$1" library="$2" bundle
    for bundle in studios rooms works; do diff -r "$shipped/$bundle" "$library/$bundle"; done
    (cd "$library" && grep -v -e ' works/stray.txt$' -e '(your copy)' ../user-files.sums | sha256sum --quiet -c -)
    rm "$library/../user-files.sums"
    test "$(ls -A "$library" | sort | tr '\n' ' ')" = "mine notes.txt rooms studios works "
}
