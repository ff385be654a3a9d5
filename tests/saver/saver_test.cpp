// The screen saver's command lines (XScreenSaver's --root and --window-id with
// XSCREENSAVER_WINDOW, Windows' /s, /p and /c) and the settings dialog's model over the
// settings file's text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "saver/saver_options.h"
#include "saver/settings_model.h"

namespace copperstar {
namespace {

// The text must be digits from end to end: a sign, a leading space or a trailing letter refuses
// it, as does "0x" without digits after it.
TEST(SaverOptions, WindowIds) {
    struct Case {
        std::string_view text;
        uint64_t id; // 0: refused
    };
    // 4294967295 (0xFFFFFFFF) is the largest id taken and one more is refused in either notation,
    // although the result has room for 64 bits. The last row is too long even for 64 bits, so a
    // parser that let the value wrap around could return some id for it.
    for (const Case& c : std::vector<Case>{{"12345", 12345},
                                           {"0x1e00007", 0x1e00007},
                                           {"0XABCDEF", 0xABCDEF},
                                           {"4294967295", 0xFFFFFFFF},
                                           {"0xffffffff", 0xFFFFFFFF},
                                           {"4294967296", 0},
                                           {"0x100000000", 0},
                                           {"0", 0},
                                           {"0x", 0},
                                           {"", 0},
                                           {"-5", 0},
                                           {"+5", 0},
                                           {"12a", 0},
                                           {"0xg", 0},
                                           {" 1", 0},
                                           {"99999999999999999999999", 0}}) {
        const auto id = parseWindowId(c.text);
        // value_or(0) folds a refusal into 0, which is why the table can write refusals as id 0.
        EXPECT_EQ(id.value_or(0), c.id) << "'" << c.text << "'";
    }
}

struct Taken {
    SaverArguments result;
    std::vector<std::string> rest;
};

// Calls takeSaverArguments with an argc and argv laid out as main receives them. The call lowers
// argc and closes the gaps in argv, and what is left after the program name is copied into rest.
// The variable's value comes in as a parameter, so no test has to change the process's
// environment.
Taken take(std::vector<std::string> args, const char* xscreensaverWindow = nullptr) {
    // The program name goes in before any pointer is taken: inserting moves the strings, and
    // pointers to their characters would then dangle.
    args.insert(args.begin(), "copperstar");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The closing null is not counted in argc, which is taken from args.
    argv.push_back(nullptr);
    int argc = int(args.size());
    Taken taken;
    taken.result = takeSaverArguments(argc, argv.data(), xscreensaverWindow);
    // The null has to move down with the arguments: for "-root --square-pixels" argc falls from 3
    // to 2, and argv[2] must then be null.
    EXPECT_EQ(argv[std::size_t(argc)], nullptr);
    for (int i = 1; i < argc; ++i)
        taken.rest.emplace_back(argv[std::size_t(i)]);
    return taken;
}

TEST(SaverOptions, TakenOutOfTheCommandLine) {
    using Kind = SaverTarget::Kind;
    struct Case {
        std::vector<std::string> args;
        // Value of XSCREENSAVER_WINDOW; nullptr when it is not set.
        const char* environment;
        Kind kind;
        // Stays 0 for the kinds none and root, which carry no window.
        uint64_t id;
        std::vector<std::string> rest;
    };
    const std::vector<Case> cases = {
        {{"--scaling", "nearest"}, nullptr, Kind::none, 0, {"--scaling", "nearest"}},
        {{"--root"}, nullptr, Kind::root, 0, {}},
        {{"-root", "--square-pixels"}, "", Kind::root, 0, {"--square-pixels"}},
        {{"--root"}, "0x400001", Kind::window, 0x400001, {}},
        {{"--root"}, "4194305", Kind::window, 4194305, {}},
        // XSCREENSAVER_WINDOW names the window only with --root.
        {{"--scaling", "integer"}, "0x400001", Kind::none, 0, {"--scaling", "integer"}},
        {{"--square-pixels", "--window-id", "0x2a"},
         nullptr,
         Kind::window,
         42,
         {"--square-pixels"}},
        {{"-window-id", "77", "--scaling=nearest"},
         "0x400001",
         Kind::window,
         77,
         {"--scaling=nearest"}},
        {{"--window-id=0x10"}, nullptr, Kind::window, 16, {}},
        // The last one wins.
        {{"--window-id", "5", "--root"}, nullptr, Kind::root, 0, {}},
        {{"--root", "--window-id", "5"}, nullptr, Kind::window, 5, {}},
        // After "--" nothing is the screen saver's.
        {{"--", "--root"}, nullptr, Kind::none, 0, {"--", "--root"}},
    };
    for (const Case& c : cases) {
        const Taken taken = take(c.args, c.environment);
        std::string what;
        for (const std::string& arg : c.args)
            what += arg + " ";
        EXPECT_EQ(taken.result.error, "") << what;
        EXPECT_EQ(taken.result.target.kind, c.kind) << what;
        EXPECT_EQ(taken.result.target.windowId, c.id) << what;
        EXPECT_EQ(taken.rest, c.rest) << what;
    }
}

// A missing value is reported with the option spelled as it was typed, with one dash or two. A bad
// id is reported with its source, the option or the environment variable. take() checks the
// closing null here too, so argv must stay well formed after an error.
TEST(SaverOptions, Errors) {
    struct Case {
        std::vector<std::string> args;
        const char* environment;
        std::string error;
    };
    // Starts with the quote that closes the refused value, so each row ends with the value itself.
    const std::string give = "': give a window's id, in decimal or as 0x and hexadecimal digits";
    const std::vector<Case> cases = {
        {{"--window-id"}, nullptr, "option '--window-id' needs a value"},
        {{"--scaling", "nearest", "-window-id"}, nullptr, "option '-window-id' needs a value"},
        {{"--window-id", "0"}, nullptr, "--window-id '0" + give},
        {{"--window-id=window"}, nullptr, "--window-id 'window" + give},
        {{"--root"}, "0xzz", "XSCREENSAVER_WINDOW '0xzz" + give},
    };
    for (const Case& c : cases)
        EXPECT_EQ(take(c.args, c.environment).result.error, c.error) << c.args[0];
}

// The letter may be of either case after "/" or "-", and the handle may follow a colon or stand as
// its own argument. /p needs a handle other than 0, /c can do without one, /s takes none, and no
// arguments at all mean the settings.
TEST(ScrCommand, WindowsStartsAScreenSaverSo) {
    using Mode = ScrCommand::Mode;
    struct Case {
        std::vector<std::string_view> args;
        Mode mode;
        // 0 when no handle was given, and for every command that is refused.
        uint64_t window;
    };
    const std::vector<Case> cases = {
        {{}, Mode::settings, 0},
        {{"/s"}, Mode::fullscreen, 0},
        {{"/S"}, Mode::fullscreen, 0},
        {{"-s"}, Mode::fullscreen, 0},
        {{"/p", "132456"}, Mode::preview, 132456},
        {{"/P:655"}, Mode::preview, 655},
        {{"/c"}, Mode::settings, 0},
        {{"/c:1234"}, Mode::settings, 1234},
        {{"/C", "99"}, Mode::settings, 99},
        {{"/p"}, Mode::unknown, 0},
        {{"/p", "0"}, Mode::unknown, 0},
        {{"/p", "x"}, Mode::unknown, 0},
        {{"/s", "5"}, Mode::unknown, 0},
        {{"/sx"}, Mode::unknown, 0},
        {{"/a"}, Mode::unknown, 0},
        {{"s"}, Mode::unknown, 0},
        {{"/c", "1", "2"}, Mode::unknown, 0},
    };
    for (const Case& c : cases) {
        // The arguments are passed without a program name. The first case passes a count of 0,
        // where data() may be null, so the count has to be looked at before the first argument.
        const ScrCommand command = parseScrCommand(c.args.data(), int(c.args.size()));
        const std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(command.mode, c.mode) << what;
        EXPECT_EQ(command.window, c.window) << what;
        // An error text must come with Mode::unknown and with no other mode.
        EXPECT_EQ(command.error.empty(), c.mode != Mode::unknown) << what;
    }
    const std::string_view bad[] = {"/x", "7"};
    EXPECT_EQ(parseScrCommand(bad, 2).error,
              "unknown screen saver command '/x 7' (give /s, /p HWND or /c)");
}

// Empty text gives the defaults, sharp and no square pixels. Unknown names are passed over, and a
// comment after a value is not part of it.
TEST(SaverSettings, ReadAsTheProgramReadsThem) {
    EXPECT_EQ(readSaverSettings("").scaling, Scaling::sharp);
    EXPECT_FALSE(readSaverSettings("").squarePixels);
    const SaverSettings read = readSaverSettings(
        "scaling = integer\nsquare-pixels = yes\nscaling = nearest # the last wins\nbogus = 1\n");
    EXPECT_EQ(read.scaling, Scaling::nearest);
    EXPECT_TRUE(read.squarePixels);
}

// Names are matched whole, so "scale" is left alone when "scaling" is written. A setting the text
// lacks is added at the end, scaling before square-pixels.
TEST(SaverSettings, WrittenIntoTheFileKeepingTheRest) {
    struct Case {
        std::string_view before;
        SaverSettings settings;
        std::string_view after;
    };
    // Later duplicates have to go because the reader lets the last one win: in the third case a
    // remaining "scaling = integer" would override the nearest just written. The line that is
    // replaced is written afresh, without its indentation, tab or comment.
    const std::vector<Case> cases = {
        {"", {Scaling::nearest, true}, "scaling = nearest\nsquare-pixels = yes\n"},
        {"# mine\nscale = 2\n",
         {Scaling::integer, false},
         "# mine\nscale = 2\nscaling = integer\nsquare-pixels = no\n"},
        // The first line of each takes the value in its place; later ones go.
        {"square-pixels = yes\nfullscreen = yes\n  scaling\t= sharp  # x\nscaling = integer\n",
         {Scaling::nearest, false},
         "square-pixels = no\nfullscreen = yes\nscaling = nearest\n"},
        // A comment naming a setting stays; a last line without its end gets one.
        {"# scaling = integer\nwindow = 640x480",
         {Scaling::sharp, false},
         "# scaling = integer\nwindow = 640x480\nscaling = sharp\nsquare-pixels = no\n"},
        // Windows' line ends are kept.
        {"scale = 3\r\nsquare-pixels = no\r\n",
         {Scaling::integer, true},
         "scale = 3\r\nsquare-pixels = yes\r\nscaling = integer\r\n"},
    };
    for (const Case& c : cases) {
        const std::string after = writeSaverSettings(c.before, c.settings);
        EXPECT_EQ(after, c.after) << c.before;
        // Reading the result back ties the writer to the reader: both must agree on which line
        // counts.
        const SaverSettings back = readSaverSettings(after);
        EXPECT_EQ(back.scaling, c.settings.scaling) << c.before;
        EXPECT_EQ(back.squarePixels, c.settings.squarePixels) << c.before;
    }
}

} // namespace
} // namespace copperstar
