#!/usr/bin/env bash
# make package as a packager runs it, in a build folder of the test's own, and what Debian's
# checker says of the result: lintian -I --pedantic with no error, warning, note or pedantic
# tag (the deliberate ones are overridden inside the package, each with its reason). Without a maintainer anywhere,
# make package refuses in one line and builds nothing.
#   lintian_test.sh SOURCE
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# make package on its own: not the make that may have started this test.
package() { # $1: the build folder; then VAR=VALUE settings for its environment
    local build=$1
    shift
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DEBFULLNAME -u DEBEMAIL "$@" \
        make -C "$source" package PACKAGE_BUILD="$build"
}

# No name or address anywhere: git's configuration is an empty file of ours.
: >"$work/gitconfig"
nobody=(HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig")
if env "${nobody[@]}" git -C "$source" config --get user.email >/dev/null; then
    echo "note: the repository's own configuration names a user; the refusal is not checked"
else
    if package "$work/refused" "${nobody[@]}" >"$work/out" 2>"$work/err"; then
        fail "make package without a maintainer succeeded"
    fi
    said=$(grep -v '^make\(\[[0-9]*\]\)\?: ' "$work/err" || true)
    [ "$(wc -l <<<"$said")" -eq 1 ] && grep -q '^copperstar: cannot make the package: ' <<<"$said" ||
        fail "make package without a maintainer said: $(cat "$work/err")"
    [ ! -e "$work/refused" ] || fail "make package without a maintainer made $work/refused"
fi

package "$work/build" "${nobody[@]}" DEBFULLNAME="Package Tester" DEBEMAIL=tester@example.org \
    >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "make package"; }
debs=("$work"/build/copperstar_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $work/build"
[ "$(dpkg-deb -f "${debs[0]}" Maintainer)" = "Package Tester <tester@example.org>" ] ||
    fail "the Maintainer is $(dpkg-deb -f "${debs[0]}" Maintainer)"

status=0
lintian -I --pedantic "${debs[0]}" >"$work/lintian" 2>"$work/lintian-err" || status=$?
if [ $status -ne 0 ] || grep -q '^[EWIXP]: ' "$work/lintian"; then
    cat "$work/lintian" "$work/lintian-err" >&2
    fail "lintian -I --pedantic (status $status) on the package"
fi
echo "ok: lintian -I --pedantic reports nothing on $(basename "${debs[0]}")"
