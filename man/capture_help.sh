#!/usr/bin/env bash
# The capture tool's help as help2man reads it, made from the built tool's own texts: its
# --help with every command's usage line in the synopsis, then each command's --help under a
# heading of its own, so the manual page documents every command with its options. What the
# texts repeat is said once: the exit statuses are the page's own section (copperstar-capture.h2m),
# and a paragraph that several commands share goes under a heading of its own after them.
#   capture_help.sh CAPTURE_PROGRAM --help | --version
set -euo pipefail
program=$1

# help2man's reading of a help text: an entry of a list (an option, a file; indented by two
# spaces) is one line with its whole description, which may start on the next line, at least
# two blanks after the option and its value; a shell line continued with a backslash is one
# line; a heading ("commands:") starts with a capital.
tidy() {
    awk '
        function flush() { if (have) print held; have = 0 }
        /^  -/ && match($0, /^  (-[a-zA-Z0-9], )?--?[a-z][-a-z0-9]*( [A-Z][A-Z0-9.]*)? [a-z]/) {
            $0 = substr($0, 1, RLENGTH - 1) " " substr($0, RLENGTH)
        }
        have && held ~ / \\$/ { sub(/ +\\$/, "", held); sub(/^ +/, " "); held = held $0; next }
        have && held ~ /^  [^ ]/ && /^        +[^ ]/ {
            gap = (held ~ /[^ ]   *[^ ]/) ? " " : "  "
            sub(/^ +/, ""); held = held gap $0; next
        }
        /^[a-z][^ ]*:$/ { $0 = toupper(substr($0, 1, 1)) substr($0, 2) }
        { flush(); held = $0; have = 1 }
        END { flush() }'
}

# The help text without its paragraph of exit statuses.
without_exit_status() {
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Exit status:/'
}

case ${2:-} in
--version)
    exec "$program" --version
    ;;
--help)
    help=$("$program" --help)
    commands=$(awk 'tolower($0) ~ /^commands:/ { on = 1; next }
                    on && /^  [a-z]/ { print $1 } on && /^$/ { exit }' <<<"$help")
    if [ -z "$commands" ]; then
        echo "capture_help.sh: $program --help lists no commands" >&2
        exit 1
    fi
    # The synopsis: the tool's usage line, then each command's.
    sed -n '1s/^[Uu]sage: */Usage: /p' <<<"$help"
    for command in $commands; do
        "$program" "$command" --help | sed -n '1s/^[Uu]sage: */  or:  /p'
    done
    sed '1d' <<<"$help" | without_exit_status | tidy
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # A command's "Options:" heading is left out: its options belong to the command's section.
    for command in $commands; do
        "$program" "$command" --help | sed -E '1s/^[Uu]sage: */  /; /^Options:$/d' | without_exit_status |
            tidy >"$work/$command"
    done
    # Each command's paragraphs, but those found in more than one of them, which follow once.
    (cd "$work" && awk -v commands="$commands" '
        BEGIN { RS = ""; n = split(commands, names, " ") }
        { count[$0]++; if (count[$0] == 1) order[++paragraphs] = $0
          text[FILENAME, ++had[FILENAME]] = $0 }
        END {
            for (c = 1; c <= n; c++) {
                printf "\nThe %s command:\n", names[c]
                for (i = 1; i <= had[names[c]]; i++)
                    if (count[text[names[c], i]] == 1) printf "%s\n\n", text[names[c], i]
            }
            shared = 0
            for (i = 1; i <= paragraphs; i++)
                if (count[order[i]] > 1) {
                    if (!shared++) printf "\nThe output of every command:\n"
                    shown = order[i]
                    gsub(/\n/, "\n  ", shown)
                    printf "  %s\n\n", shown
                }
        }' $commands)
    ;;
*)
    echo "usage: capture_help.sh CAPTURE_PROGRAM --help | --version" >&2
    exit 2
    ;;
esac
