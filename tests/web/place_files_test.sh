#!/bin/bash
# The web build's output folder: made where missing, refreshed where it holds only the build's
# own files (an earlier build's script and module, named by other contents or by no hash at all,
# taken away),
# refused (and left untouched) where it holds anything else; --remove takes away only the
# build's files.
set -euo pipefail
place="$1/src/web/place_web_files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/next"
names=(index.html copperstar.html copperstar-preview.png copperstar.0123456789ab.js copperstar.0123456789ab.wasm)
for f in "${names[@]}"; do echo "new $f" > "$work/src/$f"; done
files=("${names[@]/#/$work/src/}")
fail() { echo "FAIL: $*" >&2; exit 1; }

# A new folder, then the same folder again, then a build whose script and module changed.
"$place" "$work/out" "${files[@]}" || fail "new folder refused"
"$place" "$work/out" "${files[@]}" || fail "the build's own folder refused"
[ "$(ls "$work/out" | wc -l)" -eq 5 ] || fail "out holds $(ls "$work/out")"
cmp -s "$work/src/copperstar.0123456789ab.js" "$work/out/copperstar.0123456789ab.js" || fail "the script not copied"
next=(index.html copperstar.html copperstar-preview.png copperstar.ba9876543210.js copperstar.ba9876543210.wasm)
for f in "${next[@]}"; do echo "next $f" > "$work/next/$f"; done
"$place" "$work/out" "${next[@]/#/$work/next/}" || fail "a later build refused"
[ "$(ls "$work/out" | sort | tr '\n' ' ')" = "copperstar-preview.png copperstar.ba9876543210.js copperstar.ba9876543210.wasm copperstar.html index.html " ] ||
    fail "after a later build out holds $(ls "$work/out")"

# A folder an earlier build wrote before the script's and module's names carried their hash.
mkdir "$work/older"
for f in index.html copperstar.js copperstar.wasm; do echo old > "$work/older/$f"; done
"$place" "$work/older" "${files[@]}" || fail "an earlier build's folder refused"
[ "$(ls "$work/older" | wc -l)" -eq 5 ] && [ ! -e "$work/older/copperstar.js" ] ||
    fail "after an earlier build's folder out holds $(ls "$work/older")"

# A folder with someone else's file or folder in it (one that only looks like the build's
# too): refused, nothing in it changed.
for foreign in notes.txt subfolder copperstar.min.js copperstar.12345.wasm; do
    dir="$work/foreign-$foreign"
    mkdir -p "$dir"
    echo "old" > "$dir/index.html"
    if [ "$foreign" = subfolder ]; then mkdir "$dir/$foreign"; else echo keep > "$dir/$foreign"; fi
    before=$(cd "$dir" && find . -exec ls -ld {} + | sort; cat index.html)
    if "$place" "$dir" "${files[@]}" 2>"$work/err"; then fail "$foreign accepted"; fi
    [ "$(wc -l < "$work/err")" -eq 1 ] || fail "not one line: $(cat "$work/err")"
    after=$(cd "$dir" && find . -exec ls -ld {} + | sort; cat index.html)
    [ "$before" = "$after" ] || fail "$dir changed"
    if "$place" --remove "$dir" 2>/dev/null; then fail "--remove of $foreign accepted"; fi
    [ -e "$dir/index.html" ] || fail "--remove took a file from a refused folder"
done

# A plain file where the folder should be.
echo x > "$work/plain"
if "$place" "$work/plain" "${files[@]}" 2>/dev/null; then fail "a file taken as the folder"; fi

# --remove takes the build's files and the folder they emptied.
"$place" --remove "$work/out" || fail "--remove failed"
[ ! -e "$work/out" ] || fail "out still there: $(ls -A "$work/out")"
echo "place_web_files: all cases pass"
