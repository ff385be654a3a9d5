#!/bin/bash
# web_size.sh DIR: what a visitor downloads from the web build in DIR, the three files together,
# as "N KB (M KB gzipped)", each figure to the nearest KB (gzip -9, the files one by one).
set -euo pipefail
dir="$1"
bytes=0
packed=0
for name in index.html copperstar.js copperstar.wasm; do
    bytes=$((bytes + $(stat -c %s "$dir/$name")))
    packed=$((packed + $(gzip -9 -c "$dir/$name" | wc -c)))
done
echo "$(((bytes + 512) / 1024)) KB ($(((packed + 512) / 1024)) KB gzipped)"
