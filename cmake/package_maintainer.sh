#!/usr/bin/env bash
# Prints the Maintainer of the Debian package, "Name <address>", as Debian's own tools find it:
# the name from DEBFULLNAME, the address from DEBEMAIL (which may also be "Name <address>"),
# each otherwise from git's user.name and user.email as seen from SOURCE_DIR.
#   package_maintainer.sh SOURCE_DIR
# Without a name or an address it prints one line on standard error and exits with status 1:
# a package never goes out under an address nobody gave.
set -euo pipefail
source_dir=${1:-.}

refuse() {
    echo "copperstar: cannot make the package: $*" >&2
    exit 1
}

git_value() {
    git -C "$source_dir" config --get "$1" 2>/dev/null || true
}

name=${DEBFULLNAME:-}
address=${DEBEMAIL:-}
if [[ $address =~ ^[[:space:]]*([^<]*[^<[:space:]])[[:space:]]*\<([^>]*)\>[[:space:]]*$ ]]; then
    [ -n "$name" ] || name=${BASH_REMATCH[1]}
    address=${BASH_REMATCH[2]}
fi
[ -n "$name" ] || name=$(git_value user.name)
[ -n "$address" ] || address=$(git_value user.email)

hint="set DEBFULLNAME and DEBEMAIL, or git's user.name and user.email"
[ -n "$name" ] || refuse "no maintainer name ($hint)"
[ -n "$address" ] || refuse "no maintainer address ($hint)"
[[ $name != *[\<\>,]* ]] || refuse "the maintainer name '$name' holds '<', '>' or ','"
[[ $address =~ ^[^@[:space:]\<\>,]+@[^@[:space:]\<\>,]+\.[^@[:space:]\<\>,.]+$ ]] ||
    refuse "the maintainer address '$address' is not a mail address"
printf '%s <%s>\n' "$name" "$address"
