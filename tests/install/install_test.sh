#!/usr/bin/env bash
# What installs and what the Debian package holds, into folders of the test's own:
#   install_test.sh BUILD_DIR install   cmake --install into a temporary prefix, and the same
#                                       through DESTDIR: every file lands, nothing else
#   install_test.sh BUILD_DIR package   cpack's .deb lists the same files under /usr, and its
#                                       extracted intro answers --version
set -euo pipefail
build=$1
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files an installation holds, relative to its prefix.
expected() {
    printf '%s\n' \
        games/copperstar \
        bin/copperstar-capture \
        share/man/man6/copperstar.6 \
        share/man/man1/copperstar-capture.1 \
        share/icons/hicolor/48x48/apps/copperstar.png \
        share/icons/hicolor/64x64/apps/copperstar.png \
        share/icons/hicolor/128x128/apps/copperstar.png \
        share/icons/hicolor/256x256/apps/copperstar.png \
        share/applications/copperstar.desktop \
        share/doc/copperstar/README.md | sort
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

same_files() { # $1: what was found, one path a line
    if ! diff <(expected) <(printf '%s\n' "$1" | sort); then
        fail "$2: the files above differ (< expected, > found)"
    fi
}

# The size in a PNG's header: bytes 16-23, width and height.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

check_tree() { # $1: the prefix folder; $2: what it is
    same_files "$(cd "$1" && find . -type f -o -type l | sed 's|^\./||')" "$2"
    for size in 48 64 128 256; do
        got=$(png_size "$1/share/icons/hicolor/${size}x${size}/apps/copperstar.png")
        [ "$got" = "${size}x${size}" ] || fail "$2: the ${size}x${size} icon is $got"
    done
    "$1/games/copperstar" --version | grep -q '^copperstar [0-9]' || fail "$2: copperstar --version"
    "$1/bin/copperstar-capture" --version | grep -q '^copperstar-capture [0-9]' ||
        fail "$2: copperstar-capture --version"
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_tree "$work/prefix" "cmake --install --prefix"
    DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/copperstar >/dev/null
    check_tree "$work/stage/opt/copperstar" "DESTDIR with prefix /opt/copperstar"
    ;;
package)
    (cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
    debs=("$work"/out/copperstar_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $(ls "$work/out")"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = copperstar ] || fail "the package is not named copperstar"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libsdl2 libpng16 libgif libc6; do
        grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
    done
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||')
    same_files "$listed" "dpkg-deb -c"
    dpkg-deb -x "$deb" "$work/root"
    check_tree "$work/root/usr" "the extracted package"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
