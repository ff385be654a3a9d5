# The intro in a browser: make web | make serve-web
# Built with Debian's emscripten into build-web/, or WEB_OUT=DIR: a new or empty folder, or one
# that holds only the web build's own files (src/web/make_site.py names them): index.html, the
# script and the module named by their contents, copperstar.html (the whole intro in one file,
# for opening from the disk) and copperstar-preview.png (the frame of link previews, written by
# the capture tool: WEB_CAPTURE, or one built for this machine in WEB_OBJ-native).

WEB_PACKAGES := cmake make emscripten python3
WEB_OBJ := build-web-obj
WEB_OUT := build-web
WEB_PORT ?= 8070
WEB_CAPTURE ?=
WEB_PREVIEW_TICK := 137
WEB_STAGE := $(WEB_OBJ)/site
# Where node is not Debian's own build, emscripten's tools find acorn only through NODE_PATH.
WEB_ENV := NODE_PATH=/usr/share/nodejs

# The browser tests drive Debian's chromium with playwright-core and Debian's Firefox ESR with
# puppeteer-core (from npm).
TEST_PACKAGES += emscripten chromium firefox-esr nodejs $(if $(shell command -v npm),,npm)

.PHONY: web serve-web deps-web clean-web measure-web

deps-web:
	@scripts/ensure-packages.sh $(WEB_PACKAGES)

web: deps-web
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_OBJ) -DCMAKE_BUILD_TYPE=Release \
	    -DCOPPERSTAR_HOST=OFF -DCOPPERSTAR_CAPTURE=OFF -DCOPPERSTAR_TESTS=OFF \
	    -DCOPPERSTAR_BENCH=OFF -DCOPPERSTAR_FUZZ=OFF >/dev/null
	$(WEB_ENV) cmake --build $(WEB_OBJ) --target copperstar-web -j $(JOBS)
ifeq ($(WEB_CAPTURE),)
	@scripts/ensure-packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(WEB_OBJ)-native -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_HOST=OFF \
	    -DCOPPERSTAR_TESTS=OFF -DCOPPERSTAR_BENCH=OFF -DCOPPERSTAR_FUZZ=OFF >/dev/null
	cmake --build $(WEB_OBJ)-native --target copperstar-capture -j $(JOBS)
	$(WEB_OBJ)-native/copperstar-capture frame --tick $(WEB_PREVIEW_TICK) -o $(WEB_OBJ)/preview.png
else
	$(WEB_CAPTURE) frame --tick $(WEB_PREVIEW_TICK) -o $(WEB_OBJ)/preview.png
endif
	@rm -rf $(WEB_STAGE)
	@python3 src/web/make_site.py src/web/index.html $(WEB_OBJ)/src/web/copperstar.js \
	    $(WEB_OBJ)/src/web/copperstar.wasm $(WEB_OBJ)/preview.png $(WEB_STAGE)
	@src/web/place_web_files.sh "$(WEB_OUT)" $(WEB_STAGE)/*
	@echo "copperstar: $(WEB_OUT)/ holds index.html, its script and module, copperstar.html" \
	    "and copperstar-preview.png: $$(src/web/web_size.sh $(WEB_OUT))"

serve-web: web
	@echo "copperstar: serving $(WEB_OUT)/ at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends it)"
	@python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_OUT)

# make measure-web: the page's processor time beside the floor page (a CSS-scaled 320×200 canvas
# updated by putImageData), in the same headless chromium, in alternating turns, at 1366×768 and
# 3840×2160 (MEASURE_WEB_ARGS to change the windows, the turns or the scaling; see
# tests/web/measure_cpu.mjs).
MEASURE_WEB_ARGS ?= --sizes 1366x768,3840x2160 --seconds 10 --turns 5
measure-web: web
	@scripts/ensure-packages.sh chromium nodejs $(if $(shell command -v npm),,npm)
	@[ -f tests/web/node_modules/playwright-core/package.json ] || \
	    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
	node tests/web/measure_cpu.mjs --site $(WEB_OUT) --chromium "$$(command -v chromium)" $(MEASURE_WEB_ARGS)

clean-web:
	rm -rf $(WEB_OBJ) $(WEB_OBJ)-native
	@src/web/place_web_files.sh --remove "$(WEB_OUT)"
