#!/usr/bin/env bash
# make install and make uninstall: installs a build folder under a prefix and keeps a record of
# what it put there, so that uninstalling removes exactly that: every file installed, and the
# folders the installation made once they are empty again. Folders that were there before are
# left alone. The record is in BUILD/install-records/, one per DESTDIR and prefix (cpack's own
# installations, which rewrite BUILD/install_manifest.txt, do not touch it).
#   installed_files.sh install BUILD PREFIX [DESTDIR]
#   installed_files.sh uninstall BUILD PREFIX [DESTDIR]
set -euo pipefail
mode=$1
build=$2
prefix=$3
destdir=${4:-}

fail() {
    echo "copperstar: $*" >&2
    exit 1
}

[[ $prefix == /* ]] || fail "PREFIX must be an absolute path, not '$prefix'"
[[ -z $destdir || $destdir == /* ]] || fail "DESTDIR must be an absolute path, not '$destdir'"
while [[ $prefix == */ && $prefix != / ]]; do prefix=${prefix%/}; done
while [[ $destdir == */ ]]; do destdir=${destdir%/}; done
root=$destdir$prefix
[ "$root" = / ] || root=${root%/}
under=${root%/}/ # what every installed path starts with
key=$(printf '%s\0%s' "$destdir" "$prefix" | sha256sum | cut -c1-16)
records=$build/install-records
record=$records/$key

case $mode in
install)
    [ -f "$build/cmake_install.cmake" ] || fail "no build in $build to install"
    # Which folders the installation will make: those of a trial installation into a folder of
    # our own that are not there yet, and the missing folders above the prefix.
    trial=$(mktemp -d)
    trap 'rm -rf "$trial"' EXIT
    DESTDIR=$trial cmake --install "$build" --prefix "$prefix" >/dev/null
    made=()
    while IFS= read -r -d '' folder; do
        folder=${folder#"$trial$prefix"}
        [ -d "$root$folder" ] || made+=("$root$folder")
    done < <(find "$trial$prefix" -mindepth 1 -type d -print0)
    above=$root
    while [ -n "$above" ] && [ ! -d "$above" ]; do
        made+=("$above")
        above=${above%/*}
    done

    # The record is written before installing, from the trial, so that an installation that
    # fails halfway can still be undone; then the manifest of the real one is added to it. An
    # earlier installation into the same place stays part of the record.
    mkdir -p "$records"
    record_files() { # then: paths to add
        { [ ! -f "$record.files" ] || cat "$record.files"; cat; } | sort -u >"$record.files.new"
        mv "$record.files.new" "$record.files"
    }
    (cd "$trial$prefix" && find . -mindepth 1 ! -type d -printf '%P\n') |
        awk -v under="$under" '{ print under $0 }' | record_files
    {
        [ ! -f "$record.folders" ] || cat "$record.folders"
        [ ${#made[@]} -eq 0 ] || printf '%s\n' "${made[@]}"
    } | sort -u >"$record.folders.new"
    mv "$record.folders.new" "$record.folders"
    printf 'DESTDIR=%s\nPREFIX=%s\n' "$destdir" "$prefix" >"$record.where"

    DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"
    # The manifest names the files under the prefix, without DESTDIR.
    awk -v destdir="$destdir" -v under="$under" -v prefix="${prefix%/}/" '
        /^$/ { next }
        destdir != "" && index($0, under) == 1 { print; next }
        index($0, prefix) == 1 { print destdir $0; next }
        { print "installed_files.sh: outside the prefix: " $0 | "cat >&2"; exit 1 }
    ' "$build/install_manifest.txt" | record_files
    ;;
uninstall)
    [ -f "$record.files" ] ||
        fail "nothing recorded as installed in $root (make install PREFIX=... records it in $records)"
    while IFS= read -r file; do
        case $file in
        "$under"?*) ;;
        *)
            echo "copperstar: not under $root, left alone: $file" >&2
            continue
            ;;
        esac
        if [ -f "$file" ] || [ -L "$file" ]; then
            echo "-- Removing: $file"
            rm -f -- "$file"
        fi
    done <"$record.files"
    # The folders the installation made, deepest first, once nothing else is in them.
    if [ -f "$record.folders" ]; then
        awk '{ print length($0) "\t" $0 }' "$record.folders" | sort -rn | cut -f2- |
            while IFS= read -r folder; do
                [ ! -d "$folder" ] || rmdir --ignore-fail-on-non-empty -- "$folder"
            done
    fi
    rm -f -- "$record.files" "$record.folders" "$record.where"
    rmdir --ignore-fail-on-non-empty -- "$records" 2>/dev/null || true
    ;;
*)
    fail "installed_files.sh: unknown mode '$mode'"
    ;;
esac
