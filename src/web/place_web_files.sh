#!/bin/bash
# place_web_files.sh DIR FILE...: puts the web build's files into DIR, making DIR where it is
# missing. DIR may already hold those same names and nothing else (an earlier build's output);
# a folder that holds anything else is refused with one line and status 1, and nothing in it is
# touched. --remove DIR FILE...: removes those names from DIR, and DIR once it is empty.
set -euo pipefail
remove=0
if [[ "${1:-}" == "--remove" ]]; then
    remove=1
    shift
fi
dir="$1"
shift
names=()
for file in "$@"; do
    names+=("$(basename "$file")")
done

if [[ -e "$dir" && ! -d "$dir" ]]; then
    echo "copperstar: $dir is not a folder" >&2
    exit 1
fi
if [[ -d "$dir" ]]; then
    while IFS= read -r -d '' entry; do
        name="$(basename "$entry")"
        known=0
        for n in "${names[@]}"; do
            [[ "$name" == "$n" && -f "$entry" ]] && known=1
        done
        if [[ $known -eq 0 ]]; then
            echo "copperstar: $dir holds files the web build did not write ($name); choose an empty or new WEB_OUT" >&2
            exit 1
        fi
    done < <(find "$dir" -mindepth 1 -maxdepth 1 -print0)
fi

if [[ $remove -eq 1 ]]; then
    [[ -d "$dir" ]] || exit 0
    for n in "${names[@]}"; do
        rm -f "$dir/$n"
    done
    rmdir "$dir" 2>/dev/null || true
    exit 0
fi
mkdir -p "$dir"
for file in "$@"; do
    cp "$file" "$dir/"
done
