#!/usr/bin/env bash
# Installs the Debian packages given as arguments that are not installed yet.
# As root it runs apt-get directly, otherwise through sudo; when neither is possible it prints
# the one command to run and exits 1. With COPPERSTAR_NO_INSTALL=1 (as the test suite runs
# it) it installs nothing: it names what is missing and exits 1.
set -euo pipefail

missing=()
for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "${COPPERSTAR_NO_INSTALL:-}" = 1 ]; then
    echo "copperstar: missing packages: ${missing[*]} (make deps-test installs them)" >&2
    exit 1
fi
echo "copperstar: installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
    run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    run=(sudo -n)
else
    echo "copperstar: cannot install packages (not root, no sudo). Please run:" >&2
    echo "sudo apt-get install -y ${missing[*]}"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
