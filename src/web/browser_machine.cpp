#include "web/browser_machine.h"

#include <emscripten.h>

#include <cstring>
#include <string>

#include "machine/console_text.h"
#include "machine/scan_codes.h"
#include "picture/colour_expansion.h"

namespace copperstar {

namespace {

// The page side, in JavaScript. The page (index.html) owns everything the visitor sees and
// touches: it hands each run of the program an object, Module.copperstarPage, with the key
// events it queued (nextKey), the canvas#screen of 320×200 that holds the frame last shown,
// present (redraws the visible picture from that canvas), showText (the console), setState, the
// intro's clock (which stands still while the visitor pauses) and nextFrame (the next animation
// frame, held while paused and never given to a run that the page stopped after a failure).
// clang-format off

// The next queued key event as USB usage | 10000h for a press, or -1 when none waits. The
// usage is what the event's code names (keyboard page); codes the PC keyboard lacks are dropped.
EM_JS(int, browserNextKey, (), {
    if (!Module.copperstarUsages) {
        const usages = {
            Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D,
            Equal: 0x2E, BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33,
            Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39,
            PrintScreen: 0x46, ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4A,
            PageUp: 0x4B, Delete: 0x4C, End: 0x4D, PageDown: 0x4E, ArrowRight: 0x4F,
            ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53, NumpadDivide: 0x54,
            NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58,
            Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64, ContextMenu: 0x65,
            IntlRo: 0x87, KanaMode: 0x88, IntlYen: 0x89, Convert: 0x8A, NonConvert: 0x8B,
            ControlLeft: 0xE0, ShiftLeft: 0xE1, AltLeft: 0xE2, MetaLeft: 0xE3, ControlRight: 0xE4,
            ShiftRight: 0xE5, AltRight: 0xE6, MetaRight: 0xE7
        };
        for (let i = 0; i < 26; ++i)
            usages["Key" + String.fromCharCode(65 + i)] = 0x04 + i;
        for (let i = 1; i <= 9; ++i) {
            usages["Digit" + i] = 0x1D + i;
            usages["Numpad" + i] = 0x58 + i;
        }
        usages.Digit0 = 0x27;
        for (let i = 1; i <= 12; ++i)
            usages["F" + i] = 0x39 + i;
        Module.copperstarUsages = usages;
    }
    for (;;) {
        const key = Module.copperstarPage.nextKey();
        if (!key)
            return -1;
        const usage = Module.copperstarUsages[key.code];
        if (usage !== undefined)
            return usage | (key.pressed ? 0x10000 : 0);
    }
});

// The intro's monotonic clock in milliseconds (a fraction of a millisecond included).
EM_JS(double, browserClockMillis, (), { return Module.copperstarPage.clock(); });

// Returns at the display's next animation frame that the page gives this run; the browser runs
// meanwhile.
EM_ASYNC_JS(void, browserWaitAnimationFrame, (), {
    await Module.copperstarPage.nextFrame();
});

EM_JS(void, browserShowScreen, (int graphics), {
    const page = Module.copperstarPage;
    const context = page.screen.getContext("2d", { willReadFrequently: true });
    context.fillStyle = "#000";
    context.fillRect(0, 0, page.screen.width, page.screen.height);
    page.showText(graphics ? null : "");
});

// The rectangle x, y, width × height of the 320×200 frame rgba into the canvas#screen, then
// onto the page (which may take the changed rows from rgba itself).
// (The memory does not grow, so the view of the frame's bytes is made once for each place.)
EM_JS(void, browserDrawPixels, (const void* rgba, int x, int y, int width, int height), {
    const page = Module.copperstarPage;
    if (Module.copperstarFrameAt !== rgba) {
        Module.copperstarFrameAt = rgba;
        Module.copperstarFrame = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
        Module.copperstarScreen = page.screen.getContext("2d");
    }
    Module.copperstarScreen.putImageData(Module.copperstarFrame, 0, 0, x, y, width, height);
    page.present({ x, y, width, height }, Module.copperstarFrame.data);
});

EM_JS(void, browserAppendText, (const char* utf8), {
    Module.copperstarPage.appendText(UTF8ToString(utf8));
});

EM_JS(void, browserMarkPage, (const char* state), {
    Module.copperstarPage.setState(UTF8ToString(state));
});

// clang-format on

// The machine whose clock runs, for the page's tests.
const PcModel* runningModel = nullptr;

// The console's text, kept so that its storage is obtained once.
std::string consoleText;

} // namespace

BrowserMachine::BrowserMachine(bool clockRuns) : keysRun(clockRuns) {
    if (clockRuns) {
        runningModel = &pc();
        startClock(maxTickBacklog);
    }
}

void BrowserMachine::markPage(const char* state) {
    browserMarkPage(state);
}

// The page's clock is a double of milliseconds: it becomes whole nanoseconds here.
int64_t BrowserMachine::clockNs() {
    return int64_t(browserClockMillis() * 1e6);
}

void BrowserMachine::takeKeys() {
    if (!keysRun)
        return;
    uint8_t bytes[maxScanCodeBytes];
    for (int key = browserNextKey(); key >= 0; key = browserNextKey()) {
        const std::size_t n = pcScanCodes(uint16_t(key & 0xFFFF), (key & 0x10000) != 0, bytes);
        for (std::size_t i = 0; i < n; ++i)
            pc().pressScanCode(bytes[i]);
    }
}

void BrowserMachine::writeConsole(const uint8_t* text) {
    consoleText.clear();
    appendConsoleText(text, consoleText);
    browserAppendText(consoleText.c_str());
}

void BrowserMachine::endProgram() {
    markPage("ended");
}

void BrowserMachine::showMode(uint8_t mode) {
    frameShown = false;
    browserShowScreen(mode == videoModeGraphics ? 1 : 0);
}

void BrowserMachine::showPalette() {
    frameShown = false;
    buildColourLookup(displayPalette().data(), colourLookup.data(), PixelOrder::abgr8888);
}

void BrowserMachine::waitForRetrace() {
    if (startTicks != 0) {
        pc().raiseTimerTicks(startTicks);
        startTicks = 0;
    }
    browserWaitAnimationFrame();
}

void BrowserMachine::showFrame(const uint8_t* frame) {
    if (videoMode() != videoModeGraphics)
        return;
    // Only what changed since the frame on the page goes to it: the rectangle of the pixels
    // that differ. Between timer ticks the program draws the same picture again at every
    // retrace, so a display faster than 70 Hz gets only the frames that differ; and the title
    // beside the ring is never drawn again.
    int top = 0;
    int bottom = screenHeight - 1;
    int left = 0;
    int right = screenWidth - 1;
    if (frameShown) {
        const auto rowEqual = [&](int y) {
            return std::memcmp(frame + y * screenWidth, lastFrame.data() + y * screenWidth,
                               screenWidth) == 0;
        };
        while (top < screenHeight && rowEqual(top))
            ++top;
        if (top == screenHeight)
            return;
        while (rowEqual(bottom))
            --bottom;
        left = screenWidth;
        right = -1;
        for (int y = top; y <= bottom; ++y) {
            const uint8_t* now = frame + y * screenWidth;
            const uint8_t* shown = lastFrame.data() + y * screenWidth;
            for (int x = 0; x < left; ++x)
                if (now[x] != shown[x]) {
                    left = x;
                    break;
                }
            for (int x = screenWidth - 1; x > right; --x)
                if (now[x] != shown[x]) {
                    right = x;
                    break;
                }
        }
    }
    const std::size_t first = std::size_t(top) * screenWidth;
    const std::size_t count = std::size_t(bottom - top + 1) * screenWidth;
    std::memcpy(lastFrame.data() + first, frame + first, count);
    frameShown = true;
    expandFrame(frame + first, colourLookup.data(), pixels.data() + first, count);
    browserDrawPixels(pixels.data(), left, top, right - left + 1, bottom - top + 1);
}

} // namespace copperstar

// Timer ticks delivered so far on the page's running machine (0 when none runs), for the page's
// tests: Module._copperstarTimerTicks().
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t copperstarTimerTicks() {
    const copperstar::PcModel* model = copperstar::runningModel;
    return model != nullptr ? uint32_t(model->deliveredTimerTicks()) : 0;
}
