#!/usr/bin/env bash
# The browser test of the web build: builds it (make web), then runs web_test.mjs in Debian's
# chromium through playwright-core, or firefox_test.mjs in Debian's Firefox ESR through
# puppeteer-core (WebDriver BiDi).
#   run_web_test.sh <source root> chromium|firefox [<copperstar-capture>]
# Exit status 77 (skipped) only when the browser cannot be installed.
set -uo pipefail

root=$1
engine=$2
capture=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

case $engine in
    chromium) browser=chromium package=chromium ;;
    firefox) browser=firefox-esr package=firefox-esr ;;
    *) echo "FAIL: no engine '$engine' (chromium or firefox)"; exit 1 ;;
esac
if ! command -v "$browser" >/dev/null 2>&1; then
    "$root/scripts/ensure-packages.sh" "$package" >&2 || true
fi
if ! command -v "$browser" >/dev/null 2>&1; then
    echo "SKIP: no browser can be installed here (Debian's $package); the web page is not tested in it"
    exit 77
fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages=(nodejs)
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    "$root/scripts/ensure-packages.sh" "${packages[@]}" >&2 || exit 1
fi
modules_present() {
    for module in playwright-core puppeteer-core axe-core; do
        [ -f "$here/node_modules/$module/package.json" ] || return 1
    done
}
if ! modules_present; then
    echo "web test: installing playwright-core, puppeteer-core and axe-core (npm ci)"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || {
        echo "FAIL: npm could not install the test's modules into $here/node_modules"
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
grep "^copperstar:" "$log" | tail -n 1

# docs/WEB.md's one figure of the download against what the build made (within 5 %).
built=$("$root/src/web/web_size.sh" "$root/build-web")
stated=$(grep -o 'three files together are about [0-9]* KB ([0-9]* KB gzipped)' "$root/docs/WEB.md" |
         grep -o '[0-9]* KB ([0-9]* KB gzipped)' || true)
near() { [ $(( ($1 - $2) * 100 )) -le $(( $2 * 5 )) ] && [ $(( ($2 - $1) * 100 )) -le $(( $2 * 5 )) ]; }
read -r b_all _ b_gz _ <<<"${built//[()]/}"
read -r s_all _ s_gz _ <<<"${stated//[()]/} 0 x 0 x"
if [ -z "$stated" ] || ! near "$s_all" "$b_all" || ! near "$s_gz" "$b_gz"; then
    echo "FAIL: docs/WEB.md gives the web build as '${stated:-no figure}', the build makes $built"
    exit 1
fi

[ -n "$capture" ] && capture_args=(--capture "$capture") || capture_args=()
if [ "$engine" = firefox ]; then
    exec node "$here/firefox_test.mjs" --site "$root/build-web" --firefox "$(command -v firefox-esr)" "${capture_args[@]}"
fi
exec node "$here/web_test.mjs" --site "$root/build-web" --chromium "$(command -v chromium)" "${capture_args[@]}"
