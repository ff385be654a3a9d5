#!/bin/bash
# place_web_files.sh DIR FILE...: puts the web build's files into DIR, making DIR where it is
# missing, and takes away the files an earlier build left there that this one does not write
# (a script and a module of other contents). DIR may already hold files of the web build's names
# and nothing else; a folder that holds anything else is refused with one line and status 1,
# and nothing in it is touched. --remove DIR: removes the web build's files from DIR, and DIR
# once it is empty.
set -euo pipefail
remove=0
if [[ "${1:-}" == "--remove" ]]; then
    remove=1
    shift
fi
dir="$1"
shift

# The names the web build writes (src/web/make_site.py), and copperstar.js and .wasm, which
# builds wrote before their names carried their contents' hash.
ours() {
    [[ "$1" =~ ^(index\.html|copperstar\.html|copperstar-preview\.png|copperstar(\.[0-9a-f]{12})?\.(js|wasm))$ ]]
}

if [[ -e "$dir" && ! -d "$dir" ]]; then
    echo "copperstar: $dir is not a folder" >&2
    exit 1
fi
if [[ -d "$dir" ]]; then
    while IFS= read -r -d '' entry; do
        name="$(basename "$entry")"
        if ! ours "$name" || [[ ! -f "$entry" ]]; then
            echo "copperstar: $dir holds files the web build did not write ($name); choose an empty or new WEB_OUT" >&2
            exit 1
        fi
    done < <(find "$dir" -mindepth 1 -maxdepth 1 -print0)
fi

if [[ $remove -eq 1 ]]; then
    [[ -d "$dir" ]] || exit 0
    find "$dir" -mindepth 1 -maxdepth 1 -type f -delete
    rmdir "$dir" 2>/dev/null || true
    exit 0
fi
mkdir -p "$dir"
for file in "$@"; do
    ours "$(basename "$file")" || { echo "copperstar: $file is not a file of the web build" >&2; exit 1; }
done
for entry in "$dir"/*; do
    [[ -e "$entry" ]] || continue
    keep=0
    for file in "$@"; do
        [[ "$(basename "$file")" == "$(basename "$entry")" ]] && keep=1
    done
    [[ $keep -eq 1 ]] || rm -f "$entry"
done
for file in "$@"; do
    cp "$file" "$dir/"
done
