# Sourced by the set-up's installers: a file of the user's that an installed one replaces is kept
# beside it, as the plug-in keeps it: "name (your copy).ext", or "(your copy 2)" and on when that
# is taken.
#
#   kept_name FILE    prints the first such name beside FILE that nothing has

kept_name() {
    local file="$1" folder base stem ext suffix kept attempt
    folder="$(dirname "$file")"
    base="$(basename "$file")"
    stem="${base%.*}"
    ext=""
    [ "$stem" != "$base" ] && ext=".${base##*.}"
    for attempt in $(seq 1 100); do
        suffix=" (your copy)"
        [ "$attempt" -gt 1 ] && suffix=" (your copy $attempt)"
        kept="$folder/$stem$suffix$ext"
        if [ ! -e "$kept" ] && [ ! -L "$kept" ]; then
            echo "$kept"
            return 0
        fi
    done
    return 1
}
