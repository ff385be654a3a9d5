# The capture tool: `make capture` builds build/copperstar-capture; `make capture-media`
# renders the pictures shown in the README into docs/.
CAPTURE_TOOL ?= build/copperstar-capture
CAPTURE_MEDIA_DIR ?= docs
CAPTURE_MEDIA_DEPS ?= release
CAPTURE_GIF_LIMIT := 2097152

.PHONY: capture capture-media

capture: release

capture-media: $(CAPTURE_MEDIA_DEPS)
	@mkdir -p $(CAPTURE_MEDIA_DIR)
	$(CAPTURE_TOOL) movie --step 2 --scale 1 -o $(CAPTURE_MEDIA_DIR)/ring.gif
	@size=$$(stat -c %s $(CAPTURE_MEDIA_DIR)/ring.gif); \
	if [ $$size -ge $(CAPTURE_GIF_LIMIT) ]; then \
	    echo "capture-media: $(CAPTURE_MEDIA_DIR)/ring.gif is $$size bytes, over 2 MB" >&2; \
	    rm -f $(CAPTURE_MEDIA_DIR)/ring.gif; exit 1; \
	fi
	$(CAPTURE_TOOL) frame --tick 100 --scale 2 --aspect -o $(CAPTURE_MEDIA_DIR)/frame.png
	@assets=$$(mktemp -d) && trap 'rm -rf "$$assets"' EXIT && \
	$(CAPTURE_TOOL) assets -o "$$assets" && \
	cp "$$assets/sphere.png" "$$assets/title.png" $(CAPTURE_MEDIA_DIR)/
	@ls -l $(CAPTURE_MEDIA_DIR)/ring.gif $(CAPTURE_MEDIA_DIR)/frame.png \
	    $(CAPTURE_MEDIA_DIR)/sphere.png $(CAPTURE_MEDIA_DIR)/title.png
