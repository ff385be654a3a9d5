#!/usr/bin/env bash
# The capture tool's manual page against the tool: every command it lists has its section in
# the page listing every option its --help lists; the exit statuses the page gives are the tool's;
# and the examples run as written (those that need no other program).
#   capture_page_test.sh PAGE CAPTURE_PROGRAM
set -euo pipefail
page=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Wide enough that no option is broken across lines, and not justified, so that a sentence
# keeps its single spaces wherever its paragraph wraps.
MANWIDTH=400 man --nj -l "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' >"$work/page"
# A section of the rendered page: from its heading to the next heading of the same level.
section() { # $1: heading; $2: its indentation
    awk -v heading="$2$1" -v indent="$2" '
        $0 == heading { on = 1; next }
        on && index($0, indent) == 1 && substr($0, length(indent) + 1, 1) ~ /[A-Za-z]/ { exit }
        on && $0 ~ /^[A-Z]/ { exit }
        on' "$work/page"
}

commands=$("$program" --help | awk 'tolower($0) ~ /^commands:/ { on = 1; next }
                                     on && /^  [a-z]/ { print $1 } on && /^$/ { exit }')
[ -n "$commands" ] || fail "$program --help lists no commands"
for command in $commands; do
    text=$(section "The $command command:" "   ")
    [ -n "$text" ] || fail "the page has no section for the command $command"
    # The options that head an entry of the command's --help, and of its section in the page.
    entries() { # $1: the indentation of an entry (4 more without a one-letter option)
        grep -E "^ {$1}( {4})?-" | sed -E 's/^ +//; s/  .*//' | grep -oE -- '--?[a-zA-Z0-9][a-z0-9-]*' |
            sort -u
    }
    options=$("$program" "$command" --help | entries 2)
    [ -n "$options" ] || fail "$command --help lists no options"
    shown=$(entries 7 <<<"$text")
    missing=$(comm -23 <(printf '%s\n' "$options") <(printf '%s\n' "$shown"))
    [ -z "$missing" ] || fail "the page's $command section does not list $(tr "\n" " " <<<"$missing")"
done

# What the tool's texts repeat is said once: the exit statuses (the page's own section) and the
# paragraph on the output that every command shares.
for text in "the output was written" "The output is opened before anything is drawn"; do
    times=$(grep -c "$text" "$work/page" || true)
    [ "$times" -eq 1 ] || fail "the page says '$text' $times times"
done
# An option heads its entry: never run together with its description.
if run_together=$(grep -E '^ +(-[a-zA-Z], )?--[a-z][-a-z]*( [A-Z][A-Z.]*)? [a-z]' "$work/page"); then
    fail "options run together with their text: $run_together"
fi

# The statuses the page lists are exactly those the tool gives, each seen once.
listed=$(section "EXIT STATUS" "" | awk '$1 ~ /^[0-9]+$/ { print $1 }' | sort -n | xargs)
[ "$listed" = "0 1 2" ] || fail "the page lists the exit statuses '$listed'"
cd "$work"
while read -r expected arguments; do
    status=0
    eval "\"\$program\" $arguments" >"$work/run.out" 2>&1 || status=$?
    [ $status -eq "$expected" ] || fail "copperstar-capture $arguments: status $status, not $expected"
done <<'EOF_CASES'
0 frame --tick 7 -o seven.png
1 frame --tick 7 -o no-such-folder/seven.png
2 frame --tick seven -o seven.png
2 frame --tick 7 -o seven.gif
2 no-such-command
EOF_CASES

# The examples, in a folder of their own, with the tool by its installed name.
mkdir "$work/bin" "$work/examples"
ln -s "$program" "$work/bin/copperstar-capture"
examples=$(section EXAMPLES "" | grep '^ *copperstar-capture ' | sed 's/^ *//')
[ "$(wc -l <<<"$examples")" -ge 4 ] || fail "the page shows too few examples: $examples"
while IFS= read -r example; do
    [[ $example != *'|'* ]] || continue
    output=$(grep -oE -- '-o [^ ]+' <<<"$example" | cut -c4-)
    (cd "$work/examples" && PATH="$work/bin:$PATH" eval "$example") >"$work/example.out" ||
        fail "the example '$example' failed"
    [ -e "$work/examples/$output" ] || fail "the example '$example' wrote no $output"
done <<<"$examples"
echo "ok: $page"
