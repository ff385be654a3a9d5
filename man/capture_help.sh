#!/usr/bin/env bash
# The capture tool's help as help2man reads it, made from the built tool's own texts: its
# --help with every command's usage line in the synopsis, then each command's --help under a
# heading of its own, so the manual page documents every command with its options.
#   capture_help.sh CAPTURE_PROGRAM --help | --version
set -euo pipefail
program=$1

# help2man's reading of a help text: an entry of a list (an option, a file; indented by two
# spaces) is one line with its whole description, which may start on the next line; a shell
# line continued with a backslash is one line; a heading ("commands:") starts with a capital.
tidy() {
    awk '
        function flush() { if (have) print held; have = 0 }
        have && held ~ / \\$/ { sub(/ +\\$/, "", held); sub(/^ +/, " "); held = held $0; next }
        have && held ~ /^  [^ ]/ && /^        +[^ ]/ {
            gap = (held ~ /[^ ]   *[^ ]/) ? " " : "  "
            sub(/^ +/, ""); held = held gap $0; next
        }
        /^[a-z][^ ]*:$/ { $0 = toupper(substr($0, 1, 1)) substr($0, 2) }
        { flush(); held = $0; have = 1 }
        END { flush() }'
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
    sed '1d' <<<"$help" | tidy
    for command in $commands; do
        echo
        echo "The $command command:"
        "$program" "$command" --help | sed -E '1s/^[Uu]sage: */  /' | tidy
    done
    ;;
*)
    echo "usage: capture_help.sh CAPTURE_PROGRAM --help | --version" >&2
    exit 2
    ;;
esac
