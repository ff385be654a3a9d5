// The windowed hosts' shared machine over a fake system: the virtual retrace and the held
// clock, a quit made before the frame loop, the screenshot key's names and messages, the host's
// own keys, the pointer's idle-hide, the report's counts and its file, the exit status, the
// software drawing's rectangles, and the start-up's statuses and messages.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/frame_buffer.h"
#include "windowed/software_screen.h"
#include "windowed/start_up.h"
#include "windowed/windowed_machine.h"

namespace copperstar {
namespace {

constexpr int64_t ms = 1'000'000;

class FakeHost final : public WindowedMachine {
  public:
    explicit FakeHost(const HostOptions& options = {}) : WindowedMachine(options) { startPacing(); }

    // The system.
    int64_t now = 5'000 * ms;
    int64_t wakeLateNs = 0;
    bool displayPaces = false;
    std::vector<int64_t> sleeps;
    std::map<std::string, std::vector<uint8_t>> files;
    bool everyNameTaken = false;
    std::string failure; // createNewFile fails with it where not empty
    std::vector<std::string> lines;
    std::vector<bool> pointerChanges;

    int64_t steadyNs() override { return now; }
    void sleepUntil(int64_t deadlineNs) override {
        sleeps.push_back(deadlineNs);
        now = deadlineNs + wakeLateNs;
    }
    bool visible = false;
    bool probeDisplayRetrace() override { return displayPaces; }
    bool pictureVisible() override { return visible; }
    void showScreen() override {}
    void setPointerHidden(bool hidden) override { pointerChanges.push_back(hidden); }
    int fullscreenToggles = 0;
    bool fullscreen = false;
    bool shownWindow = false;
    void setFullscreen(bool on) override {
        ++fullscreenToggles;
        fullscreen = on;
    }
    bool inFullscreen() override { return fullscreen; }
    bool windowShown() override { return shownWindow; }
    NewFile createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override {
        if (everyNameTaken || files.count(path) != 0)
            return {NewFile::Outcome::exists, "File exists"};
        if (!failure.empty())
            return {NewFile::Outcome::failed, failure};
        files[path] = bytes;
        return {NewFile::Outcome::written, ""};
    }
    void sayLine(const std::string& line) override { lines.push_back(line); }
    bool opens = true;
    int programStatus = 0;
    bool badEnd = false;
    bool endedBadly() override { return badEnd; }
    bool open() override {
        failureText = "cannot open a window: none here";
        return opens;
    }
    void sayFailure(const std::string& line) override { lines.push_back("failure: " + line); }
    int run(ProgramState&) override { return programStatus; }
    std::FILE* report = nullptr; // the report's file, where it is asked for
    int reportOpens = 0;
    std::FILE* openReportFile() override {
        ++reportOpens;
        return report;
    }
    int64_t startedAgoNs = -1;
    int64_t sinceProcessStartNs() override { return startedAgoNs; }

    // What the program and the host's events do.
    void retrace() { waitForRetrace(); }
    int64_t machineClock() { return clockNs(); }
    void showing(int64_t startNs) { frameShowingTook(startNs); }
    void quit() { requestQuit(); }
    void probe() { probeDisplayRetraceOnce(); }
    // A turn of the frame loop: the angles taken after `ticks` of the program's timer ticks,
    // the frame drawn from them shown.
    void frame(uint32_t ticks) {
        pc().raiseTimerTicks(ticks);
        pc().deliverInterrupts();
        observe(Operation::enableInterrupts, 0, 0);
        std::array<uint8_t, frameBufferBytes> pixels{};
        takeShownFrame(pixels.data());
    }
    void screenshot() { takeScreenshot(); }
    bool hostKey(const WindowKey& key) { return takeHostKey(key); }
    void reportFrom() {
        reportAsked = true;
        startClock();
    }
    void presented(bool shown) { framePresented(shown); }
    std::string reportLines() {
        std::FILE* f = std::tmpfile();
        writeReportLines(f);
        return textOf(f);
    }
    static std::string textOf(std::FILE* f) {
        std::rewind(f);
        std::string text;
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            text += char(c);
        std::fclose(f);
        return text;
    }
    void finishReport() { writeReport(); }
    void moved() { pointerMoved(); }
    void pointer(bool shown, bool full) {
        shownWindow = shown;
        fullscreen = full;
        updatePointer();
    }
    bool hidden() const { return pointerHidden(); }
};

void countTick(void* context) {
    static_cast<PcModel*>(context)->endOfInterrupt();
}

TEST(WindowedPacing, TheVirtualRetraceHoldsTheClockBackByTheLateWakeAndTheShowing) {
    FakeHost host;
    const int64_t start = host.now;
    const int64_t first = nextDeadline(retraceDeadlines(start));
    host.wakeLateNs = 2 * ms;
    host.retrace();
    ASSERT_EQ(host.sleeps, std::vector<int64_t>{first});
    EXPECT_EQ(host.machineClock(), first); // woke 2 ms late: the machine's clock is at the retrace
    const int64_t showStart = host.now;
    host.now += 3 * ms;
    host.showing(showStart);
    EXPECT_EQ(host.machineClock(), first); // the showing takes none of the machine's time

    // The next retrace is the next deadline, not one period after the late wake.
    host.retrace();
    ASSERT_EQ(host.sleeps.size(), 2u);
    PeriodicDeadlines deadlines = retraceDeadlines(start);
    takeDueEvents(deadlines, first);
    EXPECT_EQ(host.sleeps[1], nextDeadline(deadlines));

    // A wake later than the bound is a late frame: not held back.
    host.wakeLateNs = maxRetraceLagNs + 1;
    host.retrace();
    EXPECT_EQ(host.machineClock(), host.now);
}

TEST(WindowedPacing, TheDisplaysRetraceNeitherSleepsNorHoldsTheClock) {
    FakeHost host;
    host.displayPaces = true;
    host.probe(); // the display paces, once the window shows the picture
    host.wakeLateNs = 2 * ms;
    host.retrace(); // the machine's own, held back
    ASSERT_NE(host.machineClock(), host.now);
    host.visible = true;
    host.displayPaces = false; // asked once only
    host.probe();
    host.now += 20 * ms;
    host.retrace();
    EXPECT_EQ(host.sleeps.size(), 1u);
    EXPECT_EQ(host.machineClock(), host.now);
    const int64_t showStart = host.now;
    host.now += 3 * ms;
    host.showing(showStart); // only the host's own wake is held back
    EXPECT_EQ(host.machineClock(), host.now);
}

TEST(WindowedPacing, AQuitBeforeTheFrameLoopIsMadeAgainWhenTheLoopBegins) {
    FakeHost host;
    host.quit();
    ASSERT_TRUE(host.pc().quitPending());
    // The program's start-up takes the keys that came before it (its keyboard handler).
    for (int i = 0; i < 4 && host.pc().quitPending(); ++i)
        host.pc().deliverInterrupts();
    ASSERT_FALSE(host.pc().quitPending());
    host.retrace();
    EXPECT_TRUE(host.pc().quitPending());

    // Once the loop runs, a quit taken is not made again.
    for (int i = 0; i < 4 && host.pc().quitPending(); ++i)
        host.pc().deliverInterrupts();
    host.retrace();
    EXPECT_FALSE(host.pc().quitPending());
}

TEST(WindowedReport, CountsTheTimerOverTheRunsOwnDivisorAndTheFramesPresented) {
    FakeHost host;
    host.reportFrom();
    host.now += 300 * ms; // at the standard rate: not counted
    host.safePoint();
    host.setTimerDivisor(0x36, 17045);
    const uint64_t before = host.pc().deliveredTimerTicks();
    host.now += 1500 * ms;
    host.setTimerDivisor(0x36, 0); // the standard rate again
    const uint64_t ticks = host.pc().deliveredTimerTicks() - before;
    EXPECT_EQ(ticks, 105u); // 1.5 s of 70.0018 Hz
    host.now += 1000 * ms;
    host.safePoint();

    host.retrace();
    host.frame(0);
    host.presented(true);
    host.now += 14 * ms;
    host.presented(true);  // the same tick again
    host.presented(false); // minimized: presented, not shown
    EXPECT_EQ(host.reportLines(), "timer_ticks 105\ntimer_seconds 1.500000000\nframes 3\n"
                                  "shown_frames 2\nfirst_tick 0\nlast_tick 0\nrepeated_ticks 1\n"
                                  "skipped_ticks 0\nrepeated_at_ms 14\n");
}

// The report's file is opened once, at the end, and only where it was asked for; its first line
// is the time from the process's start to the first frame presented, where the system tells it.
TEST(WindowedReport, TheStartUpTimeFirstAndTheFileOnce) {
    FakeHost unasked;
    unasked.presented(true);
    unasked.finishReport();
    EXPECT_EQ(unasked.reportOpens, 0);

    struct Case {
        int64_t startedAgoNs;
        const char* firstLine;
    };
    for (const Case& c :
         {Case{1'234'567'890, "startup_ms 1234.567\n"}, Case{-1, "timer_ticks 0\n"}}) {
        FakeHost host;
        host.reportFrom();
        host.startedAgoNs = c.startedAgoNs;
        host.presented(false); // the first frame presented, in a minimized window
        host.startedAgoNs = 99 * ms;
        host.presented(true);
        const std::string path = ::testing::TempDir() + "windowed-report.txt";
        host.report = std::fopen(path.c_str(), "w");
        host.finishReport();
        host.finishReport();
        EXPECT_EQ(host.reportOpens, 1);
        const std::string text = FakeHost::textOf(std::fopen(path.c_str(), "r"));
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.firstLine);
    }
}

// The process's status: 1 where the window cannot open (its cause said the system's way) or
// where the program ended well but the run did not; the program's own otherwise.
TEST(WindowedRun, TheExitStatusAfterTheProgramsOwn) {
    struct Case {
        bool opens;
        int programStatus;
        bool badEnd;
        int status;
    };
    const Case cases[] = {
        {true, 0, false, 0}, {true, 3, false, 3},  {true, 0, true, 1},
        {true, 2, true, 2},  {false, 0, false, 1},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.opens = c.opens;
        host.programStatus = c.programStatus;
        host.badEnd = c.badEnd;
        static ProgramState state;
        EXPECT_EQ(host.openAndRun(state), c.status) << c.opens << c.programStatus << c.badEnd;
        EXPECT_EQ(host.lines,
                  c.opens ? std::vector<std::string>{}
                          : std::vector<std::string>{"failure: cannot open a window: none here"});
    }
}

TEST(WindowedScreenshot, NamesTheShownFramesTickAndSaysWhatBecameOfIt) {
    HostOptions options;
    options.screenshotDir = "shots/";
    FakeHost host(options);
    host.screenshot();
    EXPECT_EQ(host.lines, std::vector<std::string>{"no frame of the ring is shown yet"});
    EXPECT_TRUE(host.files.empty());

    host.pc().writeVector(timerVector, {countTick, &host.pc()});
    host.retrace();
    host.frame(3); // drawn after three ticks: the frame being shown names tick 3
    host.files["shots/copperstar-tick-3.png"] = {};
    host.screenshot();
    host.frame(2); // the next frame: tick 5
    host.screenshot();
    host.failure = "Permission denied";
    host.screenshot();
    host.failure.clear();
    host.everyNameTaken = true;
    host.screenshot();
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{
                  "no frame of the ring is shown yet",
                  "saved shots/copperstar-tick-3-2.png (tick 3)",
                  "saved shots/copperstar-tick-5.png (tick 5)",
                  "cannot save shots/copperstar-tick-5-2.png (tick 5): Permission denied",
                  "cannot save shots/copperstar-tick-5-9999.png (tick 5): File exists",
              }));
    const std::vector<uint8_t>& png = host.files["shots/copperstar-tick-5.png"];
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
}

TEST(WindowedScreenshot, AFolderNameIsEscapedForTheTerminal) {
    HostOptions options;
    options.screenshotDir = "a\x1b[2Jb";
    FakeHost host(options);
    host.retrace();
    host.frame(0);
    host.screenshot();
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].find('\x1b'), std::string::npos) << host.lines[0];
    EXPECT_EQ(host.files.size(), 1u);
    EXPECT_EQ(host.files.begin()->first, "a\x1b[2Jb/copperstar-tick-0.png");
}

// Which key events are the host's own, in order, and what each one did.
TEST(WindowedHostKeys, AltEnterAndTheScreenshotKeysNeverReachTheIntro) {
    using Role = WindowKey::Role;
    constexpr uint16_t enter = 40;
    constexpr uint16_t keypadEnter = 88;
    struct Case {
        const char* what;
        WindowKey key;
        bool hosts;
        int toggles;
        std::size_t lines; // said by the screenshot key so far
    };
    const Case cases[] = {
        {"Enter", {Role::enter, enter, true, false, false, false}, false, 0, 0},
        {"Enter released", {Role::enter, enter, false, false, false, false}, false, 0, 0},
        {"Alt+Enter", {Role::enter, enter, true, false, true, false}, true, 1, 0},
        {"its repeat", {Role::enter, enter, true, true, true, false}, true, 1, 0},
        {"the other Enter released",
         {Role::enter, keypadEnter, false, false, false, false},
         false,
         1,
         0},
        {"its Enter released", {Role::enter, enter, false, false, false, false}, true, 1, 0},
        {"Enter released again", {Role::enter, enter, false, false, false, false}, false, 1, 0},
        {"F12", {Role::f12, 1, true, false, false, false}, true, 1, 1},
        {"its repeat", {Role::f12, 1, true, true, false, false}, true, 1, 1},
        {"F12 released", {Role::f12, 1, false, false, false, false}, true, 1, 1},
        {"F5", {Role::f5, 2, true, false, false, false}, false, 1, 1},
        {"F5 released", {Role::f5, 2, false, false, false, false}, false, 1, 1},
        {"Ctrl+F5", {Role::f5, 2, true, false, false, true}, true, 1, 2},
        {"F5 released after Ctrl", {Role::f5, 2, false, false, false, false}, true, 1, 2},
        {"F5 released again", {Role::f5, 2, false, false, false, false}, false, 1, 2},
        {"Alt+A", {Role::other, 3, true, false, true, true}, false, 1, 2},
    };
    FakeHost host;
    for (const Case& c : cases) {
        EXPECT_EQ(host.hostKey(c.key), c.hosts) << c.what;
        EXPECT_EQ(host.fullscreenToggles, c.toggles) << c.what;
        EXPECT_EQ(host.lines.size(), c.lines) << c.what;
    }
}

TEST(WindowedPointer, HidesWhenStillInAWindowAtOnceInFullscreenAndNeverWithoutAWindow) {
    FakeHost host;
    host.moved();
    host.now += 10 * pointerIdleNs;
    host.pointer(false, true); // no window shown: nothing changes
    EXPECT_TRUE(host.pointerChanges.empty());

    host.moved();
    host.now += pointerIdleNs - 1;
    host.pointer(true, false);
    EXPECT_TRUE(host.pointerChanges.empty());
    host.now += 1;
    host.pointer(true, false);
    host.pointer(true, false); // told once
    EXPECT_EQ(host.pointerChanges, std::vector<bool>{true});
    host.moved();
    host.pointer(true, false);
    EXPECT_EQ(host.pointerChanges, (std::vector<bool>{true, false}));
    host.pointer(true, true); // fullscreen: hidden though it just moved
    EXPECT_EQ(host.pointerChanges, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(host.hidden());
}

// A 500×300 window: the 4:3 picture 400×300 with 50 black columns either side.
TEST(SoftwareScreen, DrawsWholeThenOnlyTheChangedBandsInWindowPixels) {
    constexpr int width = 500;
    constexpr int height = 300;
    constexpr uint32_t black = 0xFF000000u;
    std::vector<uint32_t> pixels(std::size_t(width) * height, 0x12345678u);
    const SoftwareCanvas canvas{pixels.data(), width, height, width, black};
    SoftwareScreen drawer;
    WindowedScreen screen;
    std::array<uint32_t, paletteEntries> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t(i);
    screen.videoMemory.fill(7);
    HostOptions options;

    SoftwareDrawn drawn = drawSoftwareScreen(drawer, canvas, screen, colours.data(), true, options);
    EXPECT_TRUE(drawn.whole);
    EXPECT_EQ(pixels[10 * width + 49], black);
    EXPECT_EQ(pixels[10 * width + 50], colours[7]);
    EXPECT_EQ(pixels[10 * width + 449], colours[7]);
    EXPECT_EQ(pixels[10 * width + 450], black);
    EXPECT_FALSE(screen.fullRedraw);

    drawn = drawSoftwareScreen(drawer, canvas, screen, colours.data(), true, options);
    EXPECT_FALSE(drawn.whole);
    EXPECT_EQ(drawn.bandCount, 0); // nothing changed: nothing drawn

    std::array<uint8_t, frameBufferBytes> frame{};
    frame.fill(7);
    frame[100 * 320 + 160] = 9;
    takeFrame(frame.data(), screen.videoMemory.data(), screen.changedRows.data());
    drawn = drawSoftwareScreen(drawer, canvas, screen, colours.data(), true, options);
    ASSERT_GE(drawn.bandCount, 1);
    const PixelRect& band = drawer.bands[0];
    EXPECT_GE(band.x0, 50 + 200 - 2);
    EXPECT_LE(band.x1, 50 + 200 + 4);
    EXPECT_EQ(pixels[std::size_t(150 * width + 250)], colours[9]);
    EXPECT_TRUE(screen.changedRows[100].count == 0);

    // Text mode: black, whole.
    screen.fullRedraw = true;
    drawn = drawSoftwareScreen(drawer, canvas, screen, colours.data(), false, options);
    EXPECT_TRUE(drawn.whole);
    EXPECT_EQ(pixels[std::size_t(150 * width + 250)], black);
}

struct FakeStartUp final : StartUpSystem {
    std::vector<std::string> out;
    std::vector<std::string> lines;
    int writeStatus = 0;
    int writeOut(const std::string& text, const char* what) override {
        out.push_back(std::string(what) + ": " + text.substr(0, text.find('\n')));
        return writeStatus;
    }
    void sayLine(const std::string& line) override { lines.push_back(line); }
    std::string defaultSettingsPath() override { return "/home/u/.config/copperstar.conf"; }
    const char* home() override { return "/home/u"; }
};

// The settings files there are: the default one says fullscreen, "bad.conf" has a bad line.
ConfigText loadFakeSettings(const std::string& path) {
    ConfigText loaded;
    if (path == "/home/u/.config/copperstar.conf")
        loaded.text = "fullscreen = yes\n";
    else if (path == "bad.conf")
        loaded.text = "no-such-option = 1\nscreenshot-dir = ~/shots\n";
    else
        loaded.error = ENOENT;
    return loaded;
}

ConfigText loadNoSettings(const std::string&) {
    return {ENOENT, "", ""};
}

StartUp startWith(std::vector<std::string> arguments, FakeStartUp& system,
                  ConfigLoader load = loadFakeSettings) {
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return startUp(int(arguments.size()), argv.data(), {"the file", "the ways"}, system, load);
}

TEST(WindowedStartUp, HelpVersionAndUsageEndTheStartWithTheirStatus) {
    FakeStartUp system;
    system.writeStatus = 1; // standard output could not take it
    StartUp start = startWith({"copperstar", "--help"}, system);
    EXPECT_FALSE(start.run);
    EXPECT_EQ(start.status, 1);
    start = startWith({"copperstar", "--version"}, system);
    EXPECT_FALSE(start.run);
    ASSERT_EQ(system.out.size(), 2u);
    EXPECT_EQ(system.out[0].rfind("help: ", 0), 0u);
    EXPECT_EQ(system.out[1].rfind("version: copperstar", 0), 0u) << system.out[1];

    start = startWith({"copperstar", "--no-such-option"}, system);
    EXPECT_FALSE(start.run);
    EXPECT_EQ(start.status, 2);
    ASSERT_EQ(system.lines.size(), 1u);
    EXPECT_NE(system.lines[0].find("\nTry 'copperstar --help' for more information."),
              std::string::npos)
        << system.lines[0];
}

TEST(WindowedStartUp, TheSettingsFileUnderTheCommandLine) {
    FakeStartUp system;
    StartUp start = startWith({"copperstar"}, system);
    EXPECT_TRUE(start.run);
    EXPECT_TRUE(start.parse.options.fullscreen);
    start = startWith({"copperstar", "--no-config"}, system);
    EXPECT_FALSE(start.parse.options.fullscreen);
    start = startWith({"copperstar", "--no-fullscreen"}, system);
    EXPECT_FALSE(start.parse.options.fullscreen); // the command line wins
    EXPECT_TRUE(system.lines.empty());

    // A bad line is a warning and the start goes on; "~/" is the home folder.
    start = startWith({"copperstar", "--config", "bad.conf"}, system);
    EXPECT_TRUE(start.run);
    EXPECT_EQ(start.parse.options.screenshotDir, "/home/u/shots");
    ASSERT_EQ(system.lines.size(), 1u);
    EXPECT_EQ(system.lines[0].rfind("bad.conf:1: ", 0), 0u) << system.lines[0];

    // The default file may be missing; one the command line names must be there.
    system.lines.clear();
    start = startWith({"copperstar"}, system, loadNoSettings);
    EXPECT_TRUE(start.run);
    EXPECT_TRUE(system.lines.empty());
    start = startWith({"copperstar", "--config", "gone\x1b.conf"}, system);
    EXPECT_FALSE(start.run);
    EXPECT_EQ(start.status, 1);
    ASSERT_EQ(system.lines.size(), 1u);
    EXPECT_EQ(system.lines[0].rfind("cannot read gone", 0), 0u);
    EXPECT_EQ(system.lines[0].find('\x1b'), std::string::npos);
    EXPECT_NE(system.lines[0].find(": No such file or directory"), std::string::npos);
}

} // namespace
} // namespace copperstar
