#!/usr/bin/env bash
# The manual pages render without a warning, by man (as a user reads them) and by groff with
# every warning on, and hold what they are about.
#   manual_test.sh PAGE WORD...    every WORD must appear in the rendered page
set -euo pipefail
page=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/rendered")
if [ -n "$warnings" ]; then
    echo "FAIL: man --warnings -l $page:" >&2
    echo "$warnings" >&2
    exit 1
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "FAIL: groff -man -ww -z $page:" >&2
    echo "$warnings" >&2
    exit 1
fi
for word in "$@"; do
    if ! grep -qF -- "$word" "$work/rendered"; then
        echo "FAIL: $page does not show '$word'" >&2
        exit 1
    fi
done
echo "ok: $page"
