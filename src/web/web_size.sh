#!/bin/bash
# web_size.sh DIR: what a visitor of the served page downloads from the web build in DIR (the
# page, its script and its module), as "N KB (M KB gzipped)", each figure to the nearest KB
# (gzip -9, the files one by one).
set -euo pipefail
dir="$1"
bytes=0
packed=0
for file in "$dir/index.html" "$dir"/copperstar.*.js "$dir"/copperstar.*.wasm; do
    bytes=$((bytes + $(stat -c %s "$file")))
    packed=$((packed + $(gzip -9 -c "$file" | wc -c)))
done
echo "$(((bytes + 512) / 1024)) KB ($(((packed + 512) / 1024)) KB gzipped)"
