# Sourced by the set-up's installers: they follow the plug-in's rules for what it copies into the
# per-user folder. One copy at a time works there (the plug-in's lock file, taken with flock, which
# the system lets go of when its holder ends); the folder's record ("included-files-stamp.txt")
# keeps the checksum of every file placed there as it was placed ("placed SUM PATH"), so that a
# later version replaces silently a file still as placed (an earlier version's) and keeps beside
# it, as "name (your copy).ext", only a file that differs from both that and what it installs
# (or of which nothing was recorded). The name a file is kept under goes into the record
# ("kept PATH<tab>KEPT-AS") before the file is copied there, and the next run reports what a run
# that was stopped set aside, and replaces silently a file still as it was kept. The installed
# file is renamed over the one it replaces, which is never missing meanwhile. Other lines of the
# record (the install last applied, what is left) stay.
#
#   record_open FOLDER          takes the folder's lock (waiting up to two minutes for another
#                               program, then false) and reads its record; what a killed run
#                               left half-written is removed (it holds the lock now)
#   install_file STAGED TARGET PATH
#                               puts the staged copy at TARGET (PATH: its place in the folder)
#                               by those rules; false, with TARGET as it was, when it cannot
#   record_placed_tree FOLDER PREFIX
#                               records every file under FOLDER, now placed, as PREFIX/its path
#   record_close                writes the record
source "$(dirname "${BASH_SOURCE[0]}")/keep-aside.sh"

record_open() {
    local line first=1
    record_folder="$1"
    record_file="$1/included-files-stamp.txt"
    mkdir -p "$record_folder"
    exec 9>>"$record_folder/included-files.lock"
    if ! flock -n 9; then
        echo "Waiting for another program that is copying the included files into $record_folder"
        if ! flock -w 120 9; then
            echo "Another program is still copying the included files into $record_folder: left to it" >&2
            return 1
        fi
    fi
    # A draft of the record that a killed run left (the lock is ours: no other run writes one).
    rm -f "$record_file".new.*
    declare -gA record_placed=() record_saved=()
    record_value=""
    record_other=()
    record_kept=()
    if [ -f "$record_file" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            line="${line%$'\r'}"
            if [ "$first" = 1 ]; then
                record_value="$line"
                first=0
            elif [[ "$line" == "placed "* ]]; then
                line="${line#placed }"
                record_placed["${line#* }"]="${line%% *}"
            elif [[ "$line" == "kept "*$'\t'* ]]; then
                record_kept+=("${line#kept }")
            else
                record_other+=("$line")
            fi
        done < "$record_file"
    fi
    # What a run that was stopped set aside, and never reported.
    for line in "${record_kept[@]}"; do
        if [ -e "$record_folder/${line#*$'\t'}" ]; then
            echo "Kept your version of ${line%%$'\t'*} as ${line#*$'\t'}"
            record_saved["${line%%$'\t'*}"]="$(sha256sum < "$record_folder/${line#*$'\t'}" | cut -d' ' -f1)"
        fi
    done
    record_kept=()
}

record_close() {
    local path line new="$record_file.new.$$"
    {
        printf '%s\n' "$record_value"
        for line in "${record_other[@]}"; do printf '%s\n' "$line"; done
        for path in "${!record_placed[@]}"; do printf 'placed %s %s\n' "${record_placed[$path]}" "$path"; done
        for line in "${record_kept[@]}"; do printf 'kept %s\n' "$line"; done
    } > "$new"
    mv -f -T "$new" "$record_file"
}

record_placed_tree() {
    local sum file
    while read -r sum file; do
        record_placed["$2/${file#./}"]="$sum"
    done < <(cd "$1" && find . -type f -exec sha256sum {} +)
}

install_file() {
    local staged="$1" target="$2" path="$3" sum there kept kept_as
    sum="$(sha256sum < "$staged" | cut -d' ' -f1)"
    if [ ! -e "$target" ] && [ ! -L "$target" ]; then
        mv -n -T "$staged" "$target" && [ ! -e "$staged" ] || return 1
    else
        there="$(sha256sum < "$target" | cut -d' ' -f1)"
        if [ "$there" = "$sum" ]; then
            rm -f "$staged"
        elif [ "${record_placed[$path]:-}" = "$there" ] || [ "${record_saved[$path]:-}" = "$there" ]; then
            mv -f -T "$staged" "$target" || return 1   # as an earlier version placed it, or kept already
        else
            kept="$(kept_name "$target")" || return 1
            kept_as="$(basename "$kept")"
            [[ "$path" != */* ]] || kept_as="${path%/*}/$kept_as"
            record_kept+=("$path"$'\t'"$kept_as")
            if ! record_close || ! cp -p -T "$target" "$staged.kept" || ! mv -n -T "$staged.kept" "$kept" ||
               [ -e "$staged.kept" ]; then
                rm -f "$staged.kept"
                unset 'record_kept[-1]'
                return 1
            fi
            if ! mv -f -T "$staged" "$target"; then
                rm -f "$kept" && unset 'record_kept[-1]'
                return 1
            fi
            echo "Kept your version of $path as $kept_as"
            unset 'record_kept[-1]'   # reported
        fi
    fi
    record_placed["$path"]="$sum"
}
