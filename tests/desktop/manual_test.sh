#!/usr/bin/env bash
# The manual pages render without a warning, by man (as a user reads them) and by groff with
# every warning on, and hold what they are about.
#   manual_test.sh PAGE [--settings-of PROGRAM] WORD...
# every WORD must appear in the rendered page; with --settings-of, so must every key of the
# settings file that PROGRAM --help names, each heading an entry "KEY = VALUE".
set -euo pipefail
page=$1
shift
program=
if [ "${1:-}" = --settings-of ]; then
    program=$2
    shift 2
fi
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
if [ -n "$program" ]; then
    # "..., NAME a long option above without its dashes (fullscreen, window, ...); ..."
    keys=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help | tr '\n' ' ' |
        sed -n 's/.*without its dashes (\([^)]*\)).*/\1/p' | tr -d ' ' | tr ',' ' ')
    [ -n "$keys" ] || { echo "FAIL: $program --help names no settings" >&2; exit 1; }
    for key in $keys; do
        if ! grep -qE -- "^ {7}$key = [A-Za-z]" "$work/rendered"; then
            echo "FAIL: $page has no entry for the setting '$key'" >&2
            exit 1
        fi
    done
fi
echo "ok: $page"
