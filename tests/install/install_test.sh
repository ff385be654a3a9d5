#!/usr/bin/env bash
# What installs, what uninstalls and what the Debian package holds, in folders of the test's own:
#   install_test.sh SOURCE BUILD install    cmake --install into a temporary prefix, and the same
#                                           through DESTDIR: every file lands, nothing else; the
#                                           installed README is the source's, its pictures where it links them
#   install_test.sh SOURCE BUILD uninstall  make install/uninstall's script: uninstalling removes
#                                           exactly what installing added, whatever was there
#   install_test.sh SOURCE BUILD package    cpack's .deb lists the same files under /usr and the
#                                           package's own; its extracted intro answers --version
set -euo pipefail
source=$1
build=$2
mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files an installation holds, relative to its prefix.
expected() {
    printf '%s\n' \
        games/copperstar \
        libexec/xscreensaver/copperstar \
        share/xscreensaver/config/copperstar.xml \
        bin/copperstar-capture \
        lib/copperstar/copperstar-capture-video \
        share/man/man6/copperstar.6.gz \
        share/man/man1/copperstar-capture.1.gz \
        share/man/man5/copperstar.conf.5.gz \
        share/icons/hicolor/48x48/apps/copperstar.png \
        share/icons/hicolor/64x64/apps/copperstar.png \
        share/icons/hicolor/128x128/apps/copperstar.png \
        share/icons/hicolor/256x256/apps/copperstar.png \
        share/applications/copperstar.desktop \
        share/doc/copperstar/README.md \
        share/doc/copperstar/docs/frame.png \
        share/doc/copperstar/docs/ring.gif \
        share/doc/copperstar/docs/sphere.png \
        share/doc/copperstar/docs/title.png \
        share/doc/copperstar/docs/windows.png \
        share/doc/copperstar/copyright | sort
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

same_files() { # $1: what was expected, $2: what was found, one path a line; $3: what it is
    if ! diff <(printf '%s\n' "$1" | sort) <(printf '%s\n' "$2" | sort); then
        fail "$3: the files above differ (< expected, > found)"
    fi
}

# The size in a PNG's header: bytes 16-23, width and height.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# Every file and link under a folder, and every folder, relative to it.
tree() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o -printf 'f %P\n' | sort)
}

check_tree() { # $1: the prefix folder; $2: what it is; $3: other files there, one a line
    same_files "$(expected; [ -z "${3:-}" ] || printf '%s\n' "$3")" \
        "$(cd "$1" && find . -type f -o -type l | sed 's|^\./||')" "$2"
    for size in 48 64 128 256; do
        got=$(png_size "$1/share/icons/hicolor/${size}x${size}/apps/copperstar.png")
        [ "$got" = "${size}x${size}" ] || fail "$2: the ${size}x${size} icon is $got"
    done
    for page in man6/copperstar.6.gz man1/copperstar-capture.1.gz man5/copperstar.conf.5.gz; do
        gzip -t "$1/share/man/$page" || fail "$2: $page is not gzip"
    done
    "$1/games/copperstar" --version | grep -q '^copperstar [0-9]' || fail "$2: copperstar --version"
    "$1/bin/copperstar-capture" --version | grep -q '^copperstar-capture [0-9]' ||
        fail "$2: copperstar-capture --version"
    # The installed tool finds its video part.
    "$1/bin/copperstar-capture" movie --ticks 2 --size 640x480 -o "$work/video.nut" &&
        [ "$(head -c 3 "$work/video.nut")" = nut ] || fail "$2: copperstar-capture makes no video"
    rm -f "$work/video.nut"
    check_readme "$1/share/doc/copperstar" "$2"
}

# The installed README is the source's own, and every picture it shows is installed where its
# link points.
check_readme() { # $1: the doc folder; $2: what it is
    local readme=$1/README.md
    cmp -s "$readme" "$source/README.md" || fail "$2: the installed README is not README.md"
    local pictures
    pictures=$(grep -o '!\[[^]]*\]([^)]*)' "$readme" | sed 's/^.*](//; s/)$//; s/[ #].*//')
    [ -n "$pictures" ] || fail "$2: the README shows no pictures"
    while IFS= read -r picture; do
        [ -f "$1/$picture" ] || fail "$2: the README shows $picture, which is not installed"
    done <<<"$pictures"
    grep -qF "Copyright: 2026 the copperstar authors" "$1/copyright" ||
        fail "$2: the copyright file lacks the copyright line"
}

# The desktop entry starts the installed program: by name under /usr, by its full path (quoted
# where it holds a blank) anywhere else, and stays a valid entry.
check_entry() { # $1: the installed entry; $2: the Exec line it must have; $3: what it is
    grep -qxF "$2" "$1" || fail "$3: the desktop entry says $(grep '^Exec=' "$1"), not $2"
    desktop-file-validate "$1" || fail "$3: the installed desktop entry is not valid"
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_tree "$work/prefix" "cmake --install --prefix"
    check_entry "$work/prefix/share/applications/copperstar.desktop" \
        "Exec=$work/prefix/games/copperstar" "cmake --install --prefix"
    DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/copperstar >/dev/null
    check_tree "$work/stage/opt/copperstar" "DESTDIR with prefix /opt/copperstar"
    check_entry "$work/stage/opt/copperstar/share/applications/copperstar.desktop" \
        "Exec=/opt/copperstar/games/copperstar" "DESTDIR with prefix /opt/copperstar"
    cmake --install "$build" --prefix "$work/my games" >/dev/null
    check_entry "$work/my games/share/applications/copperstar.desktop" \
        "Exec=\"$work/my games/games/copperstar\"" "a prefix with a blank"
    DESTDIR="$work/usr-stage" cmake --install "$build" --prefix /usr >/dev/null
    check_entry "$work/usr-stage/usr/share/applications/copperstar.desktop" "Exec=copperstar" \
        "DESTDIR with prefix /usr"
    ;;
uninstall)
    installed_files=$source/cmake/installed_files.sh
    # Each case: a name, the prefix, the DESTDIR (- for none), and what is in the prefix
    # beforehand (none, or folders the installation also uses, one empty, with files of the
    # user's).
    while read -r name prefix destdir before; do
        [ "$destdir" != - ] || destdir=
        root=$destdir$prefix
        others=
        case $before in
        none) ;;
        user-files)
            others=$(printf '%s\n' share/man/man1/other.1.gz bin/other)
            mkdir -p "$root/share/applications" "$root/share/man/man1" "$root/bin"
            echo mine >"$root/share/man/man1/other.1.gz"
            echo mine >"$root/bin/other"
            ;;
        *) fail "unknown case $before" ;;
        esac
        mkdir -p "$work/cases"
        tree "$work/cases" >"$work/before"
        # A second installation elsewhere stays, and so does the first after a reinstall.
        "$installed_files" install "$build" "$work/cases/other" >/dev/null
        "$installed_files" install "$build" "$prefix" "$destdir" >/dev/null
        "$installed_files" install "$build" "$prefix/" "$destdir" >/dev/null
        check_tree "$root" "$name: installed" "$others"
        # cpack, making the package, rewrites the build's install_manifest.txt: uninstalling
        # must not go by it.
        cp "$build/install_manifest.txt" "$work/manifest"
        find "$work/cases/other" -type f >"$build/install_manifest.txt"
        "$installed_files" uninstall "$build" "$prefix" "$destdir" >"$work/said"
        cp "$work/manifest" "$build/install_manifest.txt"
        check_tree "$work/cases/other" "$name: the other installation"
        rm -rf "$work/cases/other"
        "$installed_files" uninstall "$build" "$work/cases/other" >/dev/null
        diff "$work/before" <(tree "$work/cases") ||
            fail "$name: uninstall left the tree above (< before install, > after uninstall)"
        [ "$(grep -c '^-- Removing: ' "$work/said")" -eq "$(expected | wc -l)" ] ||
            fail "$name: uninstall did not say each file it removed: $(cat "$work/said")"
        if "$installed_files" uninstall "$build" "$prefix" "$destdir" 2>"$work/error"; then
            fail "$name: a second uninstall succeeded"
        fi
        [ "$(wc -l <"$work/error")" -eq 1 ] && grep -q "^copperstar: nothing recorded" "$work/error" ||
            fail "$name: a second uninstall said: $(cat "$work/error")"
        rm -rf "$work/cases"
    done <<EOF
new-prefix $work/cases/new/copperstar - none
into-a-used-prefix $work/cases/used - user-files
destdir /opt/copperstar $work/cases/stage none
destdir-used-prefix /usr $work/cases/stage user-files
EOF
    # An installation that fails halfway (a file where a folder must go) is undone as well.
    mkdir -p "$work/cases/broken/share"
    echo mine >"$work/cases/broken/share/doc"
    tree "$work/cases" >"$work/before"
    if "$installed_files" install "$build" "$work/cases/broken" >/dev/null 2>&1; then
        fail "installing with a file in the place of share/doc succeeded"
    fi
    [ -f "$work/cases/broken/games/copperstar" ] || fail "the failed installation put nothing there"
    "$installed_files" uninstall "$build" "$work/cases/broken" >/dev/null
    diff "$work/before" <(tree "$work/cases") ||
        fail "uninstalling a failed installation left the tree above (< before, > after)"
    ;;
package)
    (cd "$build" && DEBFULLNAME="Package Tester" DEBEMAIL="tester@example.org" \
        cpack -G DEB -B "$work/out" >/dev/null)
    debs=("$work"/out/copperstar_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $(ls "$work/out")"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = copperstar ] || fail "the package is not named copperstar"
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "Package Tester <tester@example.org>" ] ||
        fail "the Maintainer is $(dpkg-deb -f "$deb" Maintainer)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libsdl2 zlib1g libgif libc6 libavcodec libavformat libswscale libwebpmux; do
        grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
    done
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||')
    # The README compressed, as documentation over 4 kB is in a package.
    same_files "$(expected | sed 's|^share/doc/copperstar/README.md$|&.gz|'
        printf '%s\n' share/doc/copperstar/changelog.Debian.gz \
        share/lintian/overrides/copperstar)" "$listed" "dpkg-deb -c"
    dpkg-deb -x "$deb" "$work/root"
    zcat "$work/root/usr/share/doc/copperstar/changelog.Debian.gz" | head -1 |
        grep -qF "copperstar ($(dpkg-deb -f "$deb" Version)) unstable" ||
        fail "the changelog's entry is not for this version"
    rm -r "$work/root/usr/share/lintian" "$work/root/usr/share/doc/copperstar/changelog.Debian.gz"
    gzip -d "$work/root/usr/share/doc/copperstar/README.md.gz"
    check_tree "$work/root/usr" "the extracted package"
    check_entry "$work/root/usr/share/applications/copperstar.desktop" "Exec=copperstar" \
        "the package"
    # XScreenSaver's hack: the intro itself, through a link relative within /usr.
    [ "$(readlink "$work/root/usr/libexec/xscreensaver/copperstar")" = ../../games/copperstar ] ||
        fail "the hack links to $(readlink "$work/root/usr/libexec/xscreensaver/copperstar")"
    "$work/root/usr/libexec/xscreensaver/copperstar" --version | grep -q '^copperstar [0-9]' ||
        fail "the hack does not answer --version"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
