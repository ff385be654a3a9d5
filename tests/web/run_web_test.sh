#!/usr/bin/env bash
# The browser test of the web build: builds it (make web) into a folder of the test build's own,
# then runs web_test.mjs in Debian's chromium through playwright-core, or firefox_test.mjs in
# Debian's Firefox ESR through puppeteer-core (WebDriver BiDi).
#   run_web_test.sh <source root> <build folder> chromium|firefox [<copperstar-capture>]
# The build folder gets obj/ (emscripten's build) and site/ (the files served). Nothing is
# installed here: make deps-test installs the browsers, node and the test's npm modules. Exit
# status 77 (skipped) when the browser is not installed.
set -uo pipefail

root=$1
build=$2
engine=$3
capture=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
site=$build/site

case $engine in
    chromium) browser=chromium package=chromium ;;
    firefox) browser=firefox-esr package=firefox-esr ;;
    *) echo "FAIL: no engine '$engine' (chromium or firefox)"; exit 1 ;;
esac
if ! command -v "$browser" >/dev/null 2>&1; then
    echo "SKIP: $browser is not installed (Debian package $package; make deps-test installs it)"
    exit 77
fi
for tool in node emcc; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (make deps-test installs it)"
        exit 1
    fi
done
for module in playwright-core puppeteer-core axe-core; do
    if [ ! -f "$here/node_modules/$module/package.json" ]; then
        echo "FAIL: the npm module $module is not in $here/node_modules (make deps-test installs it)"
        exit 1
    fi
done

# Build (or bring up to date) the web version, away from the make that runs the tests.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The preview frame is written with the capture tool given here, where one is.
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$root" web JOBS=4 WEB_OBJ="$build/obj" \
        WEB_OUT="$site" ${capture:+WEB_CAPTURE="$capture"} >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: make web did not build the web version"
    exit 1
fi
grep "^copperstar:" "$log" | tail -n 1

# docs/WEB.md's one figure of the served page's download against what the build made (within 5 %).
built=$("$root/src/web/web_size.sh" "$site")
stated=$(grep -o 'page, its script and its module together are about [0-9]* KB ([0-9]* KB gzipped)' "$root/docs/WEB.md" |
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
    exec node "$here/firefox_test.mjs" --site "$site" --firefox "$(command -v firefox-esr)" "${capture_args[@]}"
fi
exec node "$here/web_test.mjs" --site "$site" --chromium "$(command -v chromium)" "${capture_args[@]}"
