#!/usr/bin/env bash
# Who the package's Maintainer is: Debian's DEBFULLNAME and DEBEMAIL (DEBEMAIL may carry the
# name too), each otherwise git's user.name and user.email; without either, or with something
# that is not a mail address, one line and status 1.
#   maintainer_test.sh package_maintainer.sh
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sources" # not a git repository: only the configuration below counts

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# name | DEBFULLNAME | DEBEMAIL | git user.name | git user.email | expected ("!" + a word of the
# refusal for one)
while IFS='|' read -r name fullname email git_name git_email expected; do
    printf '[user]\n' >"$work/gitconfig"
    [ -z "$git_name" ] || printf '\tname = %s\n' "$git_name" >>"$work/gitconfig"
    [ -z "$git_email" ] || printf '\temail = %s\n' "$git_email" >>"$work/gitconfig"
    settings=(HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig")
    [ -z "$fullname" ] || settings+=(DEBFULLNAME="$fullname")
    [ -z "$email" ] || settings+=(DEBEMAIL="$email")
    status=0
    got=$(env -u DEBFULLNAME -u DEBEMAIL "${settings[@]}" bash "$script" "$work/sources" \
        2>"$work/err") || status=$?
    if [[ $expected == !* ]]; then
        [ $status -eq 1 ] && [ -z "$got" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
            grep -q "^copperstar: cannot make the package: .*${expected#!}" "$work/err" ||
            fail "$name: status $status, '$got', said: $(cat "$work/err")"
    else
        [ $status -eq 0 ] && [ "$got" = "$expected" ] && [ ! -s "$work/err" ] ||
            fail "$name: status $status, '$got' instead of '$expected': $(cat "$work/err")"
    fi
done <<'EOF_CASES'
debian|Ann Packer|ann@example.org|Git User|git@example.net|Ann Packer <ann@example.org>
debemail with the name|| Ann Packer <ann@example.org> |Git User|git@example.net|Ann Packer <ann@example.org>
debfullname wins|Ann P.|Ann Packer <ann@example.org>|||Ann P. <ann@example.org>
git only|||Git User|git@example.net|Git User <git@example.net>
name from git||ann@example.org|Git User|git@example.net|Git User <ann@example.org>
mixed|Ann Packer||Git User|git@example.net|Ann Packer <git@example.net>
nothing|||||!no maintainer name
no address|Ann Packer||||!no maintainer address
localhost|Ann Packer|ann@localhost|||!not a mail address
two addresses|Ann Packer|ann@example.org, bob@example.org|||!not a mail address
name with brackets|Ann <Packer>|ann@example.org|||!holds
EOF_CASES
echo "ok: the maintainer"
