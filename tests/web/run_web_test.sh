#!/usr/bin/env bash
# The browser test of the web build: builds it (make web), then runs web_test.mjs in Debian's
# chromium through playwright-core.
#   run_web_test.sh <source root> [<copperstar-capture>]
# Exit status 77 (skipped) only when no browser can be installed.
set -uo pipefail

root=$1
capture=${2:-}
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v chromium >/dev/null 2>&1; then
    "$root/scripts/ensure-packages.sh" chromium >&2 || true
fi
if ! command -v chromium >/dev/null 2>&1; then
    echo "SKIP: no browser can be installed here (Debian's chromium); the web page is not tested"
    exit 77
fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages=(nodejs)
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    "$root/scripts/ensure-packages.sh" "${packages[@]}" >&2 || exit 1
fi
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
    echo "web test: installing playwright-core (npm ci)"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || {
        echo "FAIL: npm could not install playwright-core into $here/node_modules"
        exit 1
    }
fi

# Build (or bring up to date) the web version, away from the make that runs the tests.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$root" web JOBS=4 >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: make web did not build the web version"
    exit 1
fi
tail -n 1 "$log"

args=(--site "$root/build-web" --chromium "$(command -v chromium)")
[ -n "$capture" ] && args+=(--capture "$capture")
exec node "$here/web_test.mjs" "${args[@]}"
