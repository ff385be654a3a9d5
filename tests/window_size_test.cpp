// The first window's size: the largest whole multiple that fits the display's room, what the
// options ask for, and how an option that does not fit is made smaller.
#include <gtest/gtest.h>

#include <string>

#include "windowed/window_size.h"

namespace copperstar {
namespace {

// A room of 0 by 0 stands for a display whose size is not known. `clamped` is expected true where
// an option asked for more than the room holds, not where the default size merely came out small.
struct SizeCase {
    const char* name;
    HostOptions options;
    int roomWidth, roomHeight;
    int width, height;
    bool clamped;
    // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in a
    // failure instead of the struct's raw bytes.
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

// A `k` of 0 counts as no scale asked for, so `scaled(0, true)` changes the pixel shape alone: the
// unit becomes 320x200 and the default three times gives 960x600.
HostOptions scaled(int k, bool square = false) {
    HostOptions o;
    o.scale = k;
    o.squarePixels = square;
    return o;
}

// An explicit size need not be a multiple of the unit: 800x300 is expected back unchanged where it
// fits.
HostOptions windowed(int w, int h) {
    HostOptions o;
    o.windowWidth = w;
    o.windowHeight = h;
    return o;
}

class FirstWindowSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FirstWindowSize, FitsTheRoom) {
    const SizeCase& c = GetParam();
    const WindowSize size = firstWindowSize(c.options, c.roomWidth, c.roomHeight);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.clamped, c.clamped);
}

// Scale 5 asks for 1600x1200; 1366x768 holds 4 units across but 3 down, so 3 wins and the result
// is clamped. A window shrinks by one factor for both sides, rounded down: 4000x1000 times
// 1366/4000 is 1366x341. For 16384x200 that factor would leave a height of 16, so the height stays
// at 200 and the shape is given up. The names become part of the test names, so they must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstWindowSize,
    ::testing::Values(
        SizeCase{"LargeDisplayStopsAt960x720", {}, 3840, 2160, 960, 720, false},
        SizeCase{"Screen1366x768", {}, 1366, 768, 960, 720, false},
        SizeCase{"Screen1366x768LessAPanelAndATitleBar", {}, 1366, 768 - 27 - 30, 640, 480, false},
        SizeCase{"Screen1024x600", {}, 1024, 600, 640, 480, false},
        SizeCase{"NarrowRoomGoesByWidth", {}, 700, 2000, 640, 480, false},
        SizeCase{"TinyDisplayStillOneUnit", {}, 200, 100, 320, 240, false},
        SizeCase{"UnknownRoom", {}, 0, 0, 960, 720, false},
        SizeCase{"SquarePixelsIn16By10", scaled(0, true), 1366, 768, 960, 600, false},
        SizeCase{"ScaleThatFits", scaled(4), 1920, 1080, 1280, 960, false},
        SizeCase{"ScaleTooLargeIsTheLargestThatFits", scaled(5), 1366, 768, 960, 720, true},
        SizeCase{"ScaleOfSquarePixels", scaled(2, true), 1366, 768, 640, 400, false},
        SizeCase{"ScaleWithUnknownRoom", scaled(8), 0, 0, 2560, 1920, false},
        SizeCase{"WindowThatFits", windowed(800, 300), 1366, 768, 800, 300, false},
        SizeCase{"WindowTooWideKeepsItsShape", windowed(4000, 1000), 1366, 768, 1366, 341, true},
        SizeCase{"WindowTooHighKeepsItsShape", windowed(1000, 1600), 1366, 768, 480, 768, true},
        SizeCase{"WindowNeverBelowTheSmallest", windowed(16384, 200), 1366, 768, 1366, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A display that scales its desktop: the sizes grow with its DPI and stay whole multiples.
TEST(FirstWindowSize, GrowsWithTheDisplaysScale) {
    struct Case {
        HostOptions options;
        int roomWidth, roomHeight, dpi;
        int width, height;
    };
    // The DPI over 96 multiplies the default limit of 3 units, an asked scale and an explicit size
    // alike; the room is applied afterwards. At 192 the limit is 6, but 1400 / 240 leaves 5.
    const Case cases[] = {
        {{}, 3840, 2100, 192, 1920, 1440},       // 200 %: 6 times the unit
        {{}, 2560, 1400, 192, 1600, 1200},       // 200 %, only 5 fit
        {{}, 3840, 2100, 144, 1280, 960},        // 150 %: 4.5 times, rounded down
        {{}, 3840, 2100, 96, 960, 720},          // 100 %
        {scaled(2), 3840, 2100, 192, 1280, 960}, // --scale 2 at 200 %
        {windowed(800, 300), 3840, 2100, 192, 1600, 600},
    };
    for (const Case& c : cases) {
        const WindowSize size = firstWindowSize(c.options, c.roomWidth, c.roomHeight, c.dpi);
        EXPECT_EQ(size.width, c.width) << c.dpi << " " << c.roomWidth;
        EXPECT_EQ(size.height, c.height) << c.dpi << " " << c.roomWidth;
    }
}

TEST(WindowOrigin, CentredWhereItFitsOtherwiseAtTheAreaStart) {
    struct Case {
        int size, areaStart, areaSize, origin;
    };
    // The spare room is halved and added to the area's start: 1920 + (1024 - 320) / 2 = 2272. With
    // no spare room the origin is the start itself, so the window's top left corner stays on the
    // display.
    const Case cases[] = {
        {960, 0, 1366, 203},
        {720, 0, 768, 24},
        {320, 1920, 1024, 2272}, // a second display
        {240, 0, 240, 0},
        {240, 0, 200, 0},
        {320, 0, 300, 0},
        {240, 27, 100, 27},
        {16384, -1280, 1280, -1280},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowOrigin(c.size, c.areaStart, c.areaSize), c.origin)
            << c.size << " in " << c.areaStart << "+" << c.areaSize;
}

// The option counts displays from 1, while the plan's `display` and the fallback are indexes from
// 0: `onDisplay(3)` is expected to give 2.
HostOptions onDisplay(int display) {
    HostOptions o;
    o.display = display;
    return o;
}

// The display the first window opens on, the room its decorations leave, the window's outer
// corner and the lines said.
TEST(PlanFirstWindow, ChoosesTheDisplayAndFitsItsRoom) {
    const DisplayArea displays[] = {
        {0, 0, 1366, 738, 0, 0},         // a panel below: 1366x768 less 30
        {1366, 0, 1920, 1040, 16, 39},   // decorations known: 1904x1001 of room
        {-1024, 100, 1024, 600, 16, 39}, // left of the first: 1008x561, 640x480 at most
        {50, 20, 300, 200, 0, 0},        // smaller than the picture's unit
    };
    // `count` says how many entries of `displays` are found, so a row can hide the later ones.
    struct Case {
        const char* name;
        HostOptions options;
        int count, fallback;
        int display, width, height, x, y;
        const char* notes;
    };
    // Centring uses the outer size, decorations included. On the second display 960x720 grows to
    // 976x759, so x is 1366 + (1920 - 976) / 2 = 1838 and y is (1040 - 759) / 2, rounded down to
    // 140.
    const Case cases[] = {
        {"TheFirstByDefault", {}, 3, 0, 0, 960, 720, 203, 9, ""},
        {"ThePrimaryByDefault", {}, 3, 1, 1, 960, 720, 1838, 140, ""},
        {"TheNamedOne", onDisplay(3), 3, 1, 2, 640, 480, -840, 140, ""},
        {"OneBeyondTheFoundOpensOnThePrimary", onDisplay(4), 3, 1, 1, 960, 720, 1838, 140,
         "copperstar: there is no display 4 (3 found): the window opens on the first\n"},
        {"AScaleThatDoesNotFit", scaled(4), 1, 0, 0, 960, 720, 203, 9,
         "copperstar: a window of 1280x960 does not fit the display (1366x738 free): it opens "
         "at 960x720\n"},
        {"NoDisplaysKnown", onDisplay(2), 0, 0, 0, 960, 720, 0, 0,
         "copperstar: there is no display 2 (0 found): the window opens on the first\n"},
        {"LargerThanItsDisplayAtTheAreaCorner", onDisplay(4), 4, 0, 3, 320, 240, 50, 20, ""},
        {"AWindowMadeSmallerInItsShape", windowed(2000, 1200), 3, 2, 2, 935, 561, -988, 100,
         "copperstar: a window of 2000x1200 does not fit the display (1008x561 free): it opens "
         "at 935x561\n"},
    };
    for (const Case& c : cases) {
        const FirstWindow first = planFirstWindow(c.options, displays, c.count, c.fallback);
        EXPECT_EQ(first.display, c.display) << c.name;
        EXPECT_EQ(first.size.width, c.width) << c.name;
        EXPECT_EQ(first.size.height, c.height) << c.name;
        EXPECT_EQ(first.x, c.x) << c.name;
        EXPECT_EQ(first.y, c.y) << c.name;
        // The notes are compared whole, line ends included, so an empty string also proves that
        // nothing was said.
        EXPECT_EQ(first.notes, c.notes) << c.name;
    }
}

} // namespace
} // namespace copperstar
