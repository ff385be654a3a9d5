// What every windowed PC host does, over what its system supplies.
#include "windowed/windowed_machine.h"

#include <cstdio>

#include "machine/console_text.h"
#include "picture/colour_expansion.h"
#include "picture/png_file.h"
#include "windowed/quoting.h"
#include "windowed/screenshot_name.h"

namespace copperstar {

void WindowedMachine::sayLine(const std::string& line) {
    std::fprintf(stderr, "copperstar: %s\n", line.c_str());
    std::fflush(stderr);
}

int WindowedMachine::openAndRun(ProgramState& state) {
    if (!open()) {
        sayFailure(failureText);
        return 1;
    }
    const int status = run(state);
    return status == 0 && endedBadly() ? 1 : status;
}

// The machine's clock: the steady clock, held back by how late the host woke for the last
// retrace (see retraceLag).
int64_t WindowedMachine::clockNs() {
    return steadyNs() - pacing.lag.lagNs;
}

void WindowedMachine::startPacing() {
    pacing.retrace = retraceDeadlines(steadyNs());
}

void WindowedMachine::probeDisplayRetraceOnce() {
    if (pacing.displayProbed)
        return;
    pacing.displayProbed = true;
    pacing.displayPaces = probeDisplayRetrace();
}

void WindowedMachine::waitForRetrace() {
    if (!pacing.frameLoopSeen) {
        pacing.frameLoopSeen = true;
        if (pacing.quitBeforeLoop)
            requestQuit(); // taken at the safe point that ends the wait
    }
    takeDueEvents(pacing.retrace, steadyNs());
    if (pacing.displayPaces && pictureVisible() && waitForDisplayRetrace()) {
        retraceOfTheDisplay(pacing.lag); // its instant is the host's wake
        return;
    }
    // The next start of the machine's own retrace, on absolute deadlines (no drift); the
    // process sleeps until then. The timer's ticks that fall due meanwhile are counted from the
    // machine's clock when it wakes: they change nothing the program can see before then, so
    // they need no wake of their own.
    const int64_t target = nextDeadline(pacing.retrace);
    while (steadyNs() < target)
        sleepUntil(target);
    const int64_t woke = steadyNs();
    takeDueEvents(pacing.retrace, woke);
    wokeForRetrace(pacing.lag, target, woke);
}

// The frame after the machine's own retrace is shown in the host's time, not the machine's:
// the machine's clock stands still meanwhile (see lagAfterShowing).
void WindowedMachine::frameShowingTook(int64_t startNs) {
    shownAfterRetrace(pacing.lag, startNs, steadyNs());
}

// An ESC press that needs no room in the keyboard queue, so that no burst of keys can lose it
// and shutdown runs in full. One made before the frame loop would be forgotten with the
// program's start-up, so it is made again when the loop begins.
void WindowedMachine::requestQuit() {
    pc().requestQuit();
    if (!pacing.frameLoopSeen)
        pacing.quitBeforeLoop = true;
}

// The frame shown at a retrace was drawn in the loop's previous turn, from the angles taken in
// that turn's one disable/enable window: the timer handler turns them once for every tick it
// gets, so the ticks the program's handler had been given before that window name the frame.
// (At enableInterrupts no tick has been delivered inside the window yet.)
void WindowedMachine::observe(Operation op, uint32_t, uint32_t) {
    if (op == Operation::enableInterrupts && pacing.frameLoopSeen) {
        tick.drawn = pc().programTimerTicks();
        tick.drawnKnown = true;
    }
}

void WindowedMachine::clearScreen() {
    screen.videoMemory.fill(0);
    screen.changedRows.fill({});
    screen.fullRedraw = true;
}

void WindowedMachine::showPalette() {
    buildColourLookup(displayPalette().data(), screen.colours.data()); // the DAC's six bits each
    screen.coloursChanged = true;
    screen.fullRedraw = true;
}

void WindowedMachine::showFrame(const uint8_t* frame) {
    takeShownFrame(frame);
    if (videoMode() != videoModeGraphics)
        return;
    const bool visible = pictureVisible();
    framePresented(visible);
    if (!visible)
        return;
    const int64_t start = steadyNs();
    showScreen();
    frameShowingTook(start);
}

void WindowedMachine::takeShownFrame(const uint8_t* frame) {
    takeFrame(frame, screen.videoMemory.data(), screen.changedRows.data());
    tick.shown = tick.drawn;
    tick.shownKnown = tick.drawnKnown;
}

void WindowedMachine::framePresented(bool shown) {
    if (report.presentedFrames++ == 0 && reportAsked)
        report.startUpNs = sinceProcessStartNs();
    if (reportAsked && shown && tick.shownKnown)
        noteTickShown(report.ticksShown, tick.shown, steadyNs());
}

// The report counts the timer's ticks over the time the run's own divisor is in force (not
// the standard one the program starts and ends with).
void WindowedMachine::timerRestarted(int64_t nowNs) {
    runDivisorEnds(nowNs);
    if (pc().timerDivisor() != 65536) {
        report.runDivisorSinceNs = nowNs;
        report.runTicksAtStart = pc().deliveredTimerTicks();
    }
}

void WindowedMachine::runDivisorEnds(int64_t nowNs) {
    if (report.runDivisorSinceNs < 0)
        return;
    report.runTicks += pc().deliveredTimerTicks() - report.runTicksAtStart;
    report.runDivisorNs += nowNs - report.runDivisorSinceNs;
    report.runDivisorSinceNs = -1;
}

// "timer_ticks N", "timer_seconds S.NNNNNNNNN" (a divisor still in force counted up to now),
// "frames N" (presented), then the ticks shown (writeTickRecord).
void WindowedMachine::writeReportLines(std::FILE* file) {
    runDivisorEnds(clockNs());
    std::fprintf(file, "timer_ticks %llu\n", static_cast<unsigned long long>(report.runTicks));
    std::fprintf(file, "timer_seconds %lld.%09lld\n",
                 static_cast<long long>(report.runDivisorNs / 1000000000),
                 static_cast<long long>(report.runDivisorNs % 1000000000));
    std::fprintf(file, "frames %llu\n", static_cast<unsigned long long>(report.presentedFrames));
    writeTickRecord(file, report.ticksShown);
}

void WindowedMachine::writeReport() {
    if (!reportAsked || report.written)
        return;
    report.written = true;
    std::FILE* file = openReportFile();
    if (file == nullptr)
        return;
    if (report.startUpNs >= 0) {
        const int64_t us = report.startUpNs / 1000;
        std::fprintf(file, "startup_ms %lld.%03lld\n", static_cast<long long>(us / 1000),
                     static_cast<long long>(us % 1000));
    }
    writeReportLines(file);
    std::fclose(file);
}

bool WindowedMachine::takeHostKey(const WindowKey& key) {
    using Role = WindowKey::Role;
    if (key.role == Role::enter && key.pressed && key.alt) {
        if (!key.repeat)
            setFullscreen(!inFullscreen());
        hostKeys.swallowedEnter = key.code; // either Enter
        return true;
    }
    if (key.role == Role::enter && !key.pressed && key.code == hostKeys.swallowedEnter) {
        hostKeys.swallowedEnter = 0;
        return true;
    }
    const bool screenshotKey =
        key.role == Role::f12 ||
        (key.role == Role::f5 && (key.pressed ? key.ctrl : hostKeys.screenshotF5Held));
    if (!screenshotKey)
        return false;
    if (key.role == Role::f5)
        hostKeys.screenshotF5Held = key.pressed;
    if (key.pressed && !key.repeat)
        takeScreenshot();
    return true;
}

// The frame being shown, as the capture tool's PNG of the tick it was drawn at, into the
// screenshot folder (the current one unless --screenshot-dir names another), under the first
// name of that tick that is free; one line on standard error either way, and the intro goes on.
void WindowedMachine::takeScreenshot() {
    if (!tick.shownKnown) {
        sayLine("no frame of the ring is shown yet");
        return;
    }
    const std::vector<uint8_t> png = indexedPng(screen.videoMemory.data(), displayPalette().data());
    std::string path;
    NewFile file;
    for (int suffix = 1; suffix <= maxScreenshotSuffix; ++suffix) {
        path = screenshotPath(options.screenshotDir, tick.shown, suffix);
        file = createNewFile(path, png);
        if (file.outcome != NewFile::Outcome::exists)
            break;
    }
    const std::string named = shownText(path) + " (tick " + std::to_string(tick.shown) + ")";
    if (file.outcome == NewFile::Outcome::written)
        sayLine("saved " + named);
    else
        sayLine("cannot save " + named + ": " + file.error);
}

void WindowedMachine::pointerMoved() {
    pointer.lastMotionNs = steadyNs();
    updatePointer();
}

// The pointer is hidden over the picture: always in fullscreen, in a window once it has not
// moved for a while; a motion shows it again. Nothing changes while no window is shown.
void WindowedMachine::updatePointer() {
    if (!windowShown())
        return;
    const bool hide = inFullscreen() || steadyNs() - pointer.lastMotionNs >= pointerIdleNs;
    if (hide == pointer.hidden)
        return;
    pointer.hidden = hide;
    setPointerHidden(hide);
}

} // namespace copperstar
