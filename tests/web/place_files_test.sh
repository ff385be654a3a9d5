#!/bin/bash
# The web build's output folder: made where missing, refreshed where it holds only the build's
# own files, refused (and left untouched) where it holds anything else; --remove takes away only
# those files.
set -euo pipefail
place="$1/src/web/place_web_files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
for f in index.html copperstar.js copperstar.wasm; do echo "new $f" > "$work/src/$f"; done
files=("$work/src/index.html" "$work/src/copperstar.js" "$work/src/copperstar.wasm")
fail() { echo "FAIL: $*" >&2; exit 1; }

# A new folder, then the same folder again.
"$place" "$work/out" "${files[@]}" || fail "new folder refused"
"$place" "$work/out" "${files[@]}" || fail "the build's own folder refused"
[ "$(ls "$work/out" | wc -l)" -eq 3 ] || fail "out holds $(ls "$work/out")"
cmp -s "$work/src/copperstar.js" "$work/out/copperstar.js" || fail "copperstar.js not copied"

# A folder with someone else's file or folder in it: refused, nothing in it changed.
for foreign in notes.txt subfolder; do
    dir="$work/foreign-$foreign"
    mkdir -p "$dir"
    echo "old" > "$dir/index.html"
    if [ "$foreign" = subfolder ]; then mkdir "$dir/$foreign"; else echo keep > "$dir/$foreign"; fi
    before=$(cd "$dir" && find . -exec ls -ld {} + | sort; cat index.html)
    if "$place" "$dir" "${files[@]}" 2>"$work/err"; then fail "$foreign accepted"; fi
    [ "$(wc -l < "$work/err")" -eq 1 ] || fail "not one line: $(cat "$work/err")"
    after=$(cd "$dir" && find . -exec ls -ld {} + | sort; cat index.html)
    [ "$before" = "$after" ] || fail "$dir changed"
    if "$place" --remove "$dir" "${files[@]}" 2>/dev/null; then fail "--remove of $foreign accepted"; fi
    [ -e "$dir/index.html" ] || fail "--remove took a file from a refused folder"
done

# A plain file where the folder should be.
echo x > "$work/plain"
if "$place" "$work/plain" "${files[@]}" 2>/dev/null; then fail "a file taken as the folder"; fi

# --remove takes the three files and the folder they emptied.
"$place" --remove "$work/out" "${files[@]}" || fail "--remove failed"
[ ! -e "$work/out" ] || fail "out still there: $(ls -A "$work/out")"
echo "place_web_files: all cases pass"
