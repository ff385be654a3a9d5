#include "desktop/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "desktop/config_file.h"

namespace copperstar {
namespace {

DesktopParse parse(std::vector<std::string> args) {
    args.insert(args.begin(), "copperstar");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return parseDesktopOptions(int(args.size()), argv.data());
}

TEST(DesktopOptions, GoodCommandLines) {
    struct Case {
        std::vector<std::string> args;
        DesktopAction action;
        DesktopOptions options;
    };
    const DesktopOptions none{};
    const Case cases[] = {
        {{}, DesktopAction::run, none},
        {{"-f"}, DesktopAction::run, {.fullscreen = true}},
        {{"--fullscreen"}, DesktopAction::run, {.fullscreen = true}},
        {{"--full"}, DesktopAction::run, {.fullscreen = true}}, // an unambiguous prefix
        {{"--window", "640x480"}, DesktopAction::run, {.windowWidth = 640, .windowHeight = 480}},
        {{"--window=320X200"}, DesktopAction::run, {.windowWidth = 320, .windowHeight = 200}},
        {{"--window", "16384x16384"},
         DesktopAction::run,
         {.windowWidth = 16384, .windowHeight = 16384}},
        {{"--window", "0640x00480"}, DesktopAction::run, {.windowWidth = 640, .windowHeight = 480}},
        {{"--scale", "1"}, DesktopAction::run, {.scale = 1}},
        {{"--scale=8"}, DesktopAction::run, {.scale = 8}},
        {{"--scale", "02"}, DesktopAction::run, {.scale = 2}},
        {{"--scale", "2", "--scale", "3"}, DesktopAction::run, {.scale = 3}},
        {{"--square-pixels", "-f", "--scale", "4"},
         DesktopAction::run,
         {.fullscreen = true, .scale = 4, .squarePixels = true}},
        {{"--help"}, DesktopAction::help, none},
        {{"-fh"}, DesktopAction::help, {.fullscreen = true}},
        {{"--version"}, DesktopAction::version, none},
        {{"--version", "--bogus"}, DesktopAction::version, none}, // answered when reached
        {{"-f", "--no-fullscreen"}, DesktopAction::run, none},
        {{"--square-pixels", "--no-square"}, DesktopAction::run, none},
        {{"--scaling", "integer"}, DesktopAction::run, {.scaling = Scaling::integer}},
        {{"--scaling=nearest"}, DesktopAction::run, {.scaling = Scaling::nearest}},
        {{"--scaling", "sharp"}, DesktopAction::run, {.scaling = Scaling::sharp}},
        {{"--display", "2"}, DesktopAction::run, {.display = 2}},
        {{"--display=64"}, DesktopAction::run, {.display = 64}},
        {{"--screenshot-dir", "shots"}, DesktopAction::run, {.screenshotDir = "shots"}},
        {{"--no-config", "--scale", "2"}, DesktopAction::run, {.scale = 2}},
    };
    for (const Case& c : cases) {
        const DesktopParse p = parse(c.args);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(p.action, c.action) << name;
        EXPECT_EQ(p.error, "") << name;
        EXPECT_EQ(p.options.fullscreen, c.options.fullscreen) << name;
        EXPECT_EQ(p.options.windowWidth, c.options.windowWidth) << name;
        EXPECT_EQ(p.options.windowHeight, c.options.windowHeight) << name;
        EXPECT_EQ(p.options.scale, c.options.scale) << name;
        EXPECT_EQ(p.options.squarePixels, c.options.squarePixels) << name;
        EXPECT_EQ(p.options.scaling, c.options.scaling) << name;
        EXPECT_EQ(p.options.display, c.options.display) << name;
        EXPECT_EQ(p.options.screenshotDir, c.options.screenshotDir) << name;
    }
}

// The settings file's values are the base; what the command line gives replaces them, a size
// of either kind replacing the file's size of either kind.
TEST(DesktopOptions, CommandLineWinsOverTheFile) {
    const DesktopOptions file{.fullscreen = true,
                              .scale = 3,
                              .squarePixels = true,
                              .scaling = Scaling::integer,
                              .display = 2,
                              .screenshotDir = "/shots"};
    std::vector<std::string> args = {"copperstar",         "--no-fullscreen", "--window", "800x600",
                                     "--no-square-pixels", "--scaling",       "nearest"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    DesktopParse p = parseDesktopOptions(int(args.size()), argv.data(), file);
    ASSERT_EQ(p.action, DesktopAction::run) << p.error;
    EXPECT_FALSE(p.options.fullscreen);
    EXPECT_EQ(p.options.windowWidth, 800);
    EXPECT_EQ(p.options.windowHeight, 600);
    EXPECT_EQ(p.options.scale, 0);
    EXPECT_FALSE(p.options.squarePixels);
    EXPECT_EQ(p.options.scaling, Scaling::nearest);
    EXPECT_EQ(p.options.display, 2); // not given: the file's
    EXPECT_EQ(p.options.screenshotDir, "/shots");

    const DesktopOptions fileWindow{.windowWidth = 700, .windowHeight = 500};
    args = {"copperstar", "--scale", "2", "--config", "my.conf"};
    argv.clear();
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    p = parseDesktopOptions(int(args.size()), argv.data(), fileWindow);
    ASSERT_EQ(p.action, DesktopAction::run) << p.error;
    EXPECT_EQ(p.options.scale, 2);
    EXPECT_EQ(p.options.windowWidth, 0);
    EXPECT_EQ(p.configPath, "my.conf");
    EXPECT_FALSE(p.noConfig);
}

TEST(ConfigFile, EachLineSetsOneOptionAndABadLineIsOneWarning) {
    struct Case {
        const char* text;
        DesktopOptions options;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"# all defaults\n\n   # indented comment\n", {}, {}},
        {"fullscreen = yes\nsquare-pixels=true\nscale = 4\nscaling = integer\ndisplay = 2\n"
         "screenshot-dir = /tmp/shots\n",
         {.fullscreen = true,
          .scale = 4,
          .squarePixels = true,
          .scaling = Scaling::integer,
          .display = 2,
          .screenshotDir = "/tmp/shots"},
         {}},
        {"  window =  1280x960  \r\n", {.windowWidth = 1280, .windowHeight = 960}, {}},
        {"scale = 2\nwindow = 800x600\n", {.windowWidth = 800, .windowHeight = 600}, {}},
        {"window = 800x600\nscale = 2", {.scale = 2}, {}}, // no newline at the end
        {"fullscreen = on\nfullscreen = off\n", {}, {}},
        {"screenshot-dir = ~/Pictures\n", {.screenshotDir = "/home/u/Pictures"}, {}},
        {"scale = 9\n", {}, {"c.conf:1: scale '9': give a whole number from 1 to 8"}},
        {"scale = 2\nscale = x\n",
         {.scale = 2},
         {"c.conf:2: scale 'x': give a whole number from 1 to 8"}},
        {"fullscreen = maybe\n", {}, {"c.conf:1: fullscreen 'maybe': give yes or no"}},
        {"scaling = smooth\n", {}, {"c.conf:1: scaling 'smooth': give sharp, integer or nearest"}},
        {"window = 100x100\ndisplay = 0\n",
         {},
         {"c.conf:1: window '100x100': give WIDTHxHEIGHT, from 320x200 to 16384x16384",
          "c.conf:2: display '0': give a whole number from 1 to 64"}},
        {"\nbogus = 1\nhelp = yes\nconfig = x\n--scale = 2\n",
         {},
         {"c.conf:2: unknown setting 'bogus'", "c.conf:3: unknown setting 'help'",
          "c.conf:4: unknown setting 'config'", "c.conf:5: unknown setting '--scale'"}},
        {"fullscreen\nscale 3\n\x1b[2J = 1\n",
         {},
         {"c.conf:1: 'fullscreen': give NAME = VALUE", "c.conf:2: 'scale 3': give NAME = VALUE",
          "c.conf:3: unknown setting '\\x1b[2J'"}},
    };
    for (const Case& c : cases) {
        DesktopOptions o;
        const std::vector<std::string> warnings = applyConfigText(c.text, "c.conf", "/home/u", o);
        EXPECT_EQ(warnings, c.warnings) << c.text;
        EXPECT_EQ(o.fullscreen, c.options.fullscreen) << c.text;
        EXPECT_EQ(o.windowWidth, c.options.windowWidth) << c.text;
        EXPECT_EQ(o.windowHeight, c.options.windowHeight) << c.text;
        EXPECT_EQ(o.scale, c.options.scale) << c.text;
        EXPECT_EQ(o.squarePixels, c.options.squarePixels) << c.text;
        EXPECT_EQ(o.scaling, c.options.scaling) << c.text;
        EXPECT_EQ(o.display, c.options.display) << c.text;
        EXPECT_EQ(o.screenshotDir, c.options.screenshotDir) << c.text;
    }
}

TEST(ConfigFile, TheDefaultFileFollowsTheXdgFolders) {
    EXPECT_EQ(defaultConfigPath("/x/conf", "/home/u"), "/x/conf/copperstar/copperstar.conf");
    EXPECT_EQ(defaultConfigPath(nullptr, "/home/u"), "/home/u/.config/copperstar/copperstar.conf");
    EXPECT_EQ(defaultConfigPath("", "/home/u"), "/home/u/.config/copperstar/copperstar.conf");
    // A relative XDG_CONFIG_HOME is not valid: ignored.
    EXPECT_EQ(defaultConfigPath("rel/conf", "/home/u"),
              "/home/u/.config/copperstar/copperstar.conf");
    EXPECT_EQ(defaultConfigPath(nullptr, nullptr), "");
    EXPECT_EQ(defaultConfigPath(nullptr, ""), "");
}

TEST(ConfigFile, ReadsTheFileOrSaysWhyNot) {
    char folder[] = "/tmp/copperstar-conf-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/copperstar.conf";
    DesktopOptions o;
    ConfigRead read = readConfigFile(path, nullptr, o);
    EXPECT_FALSE(read.found);
    EXPECT_EQ(read.error, ENOENT);

    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("scale = 2\nscaling = nope\n", f);
    // A file longer than 64 KiB: what follows is not read, and that is said once.
    for (int i = 0; i < 7000; ++i)
        std::fputs("# padding\n", f);
    std::fputs("scale = 5\n", f);
    std::fclose(f);
    read = readConfigFile(path, nullptr, o);
    EXPECT_TRUE(read.found);
    EXPECT_EQ(o.scale, 2);
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_EQ(read.warnings[0], path + ": longer than 64 KiB: the rest is not read");
    EXPECT_EQ(read.warnings[1], path + ":2: scaling 'nope': give sharp, integer or nearest");

    DesktopOptions untouched;
    read = readConfigFile(folder, nullptr, untouched); // a folder cannot be read as a file
    EXPECT_FALSE(read.found);
    EXPECT_EQ(read.error, EISDIR);
    unlink(path.c_str());
    rmdir(folder);
}

TEST(DesktopOptions, BadCommandLinesGiveOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string windowRange = ": give WIDTHxHEIGHT, from 320x200 to 16384x16384";
    const std::string scaleRange = ": give a whole number from 1 to 8";
    const Case cases[] = {
        {{"--window", "0x0"}, "--window '0x0'" + windowRange},
        {{"--window", "100"}, "--window '100'" + windowRange},
        {{"--window", "319x200"}, "--window '319x200'" + windowRange},
        {{"--window", "320x199"}, "--window '320x199'" + windowRange},
        {{"--window", "16385x200"}, "--window '16385x200'" + windowRange},
        {{"--window", "99999x99999"}, "--window '99999x99999'" + windowRange},
        {{"--window", "99999999999999999999x480"},
         "--window '99999999999999999999x480'" + windowRange},
        {{"--window", "640x"}, "--window '640x'" + windowRange},
        {{"--window", "x480"}, "--window 'x480'" + windowRange},
        {{"--window", "640x480x2"}, "--window '640x480x2'" + windowRange},
        {{"--window", "+640x480"}, "--window '+640x480'" + windowRange},
        {{"--window", " 640x480"}, "--window ' 640x480'" + windowRange},
        {{"--window="}, "--window ''" + windowRange},
        {{"--scale", "0"}, "--scale '0'" + scaleRange},
        {{"--scale", "9"}, "--scale '9'" + scaleRange},
        {{"--scale", "-1"}, "--scale '-1'" + scaleRange},
        {{"--scale", "2.5"}, "--scale '2.5'" + scaleRange},
        {{"--scale", "0x2"}, "--scale '0x2'" + scaleRange},
        {{"--scale=0009"}, "--scale '0009'" + scaleRange},
        {{"--window"}, "option '--window' needs a value"},
        {{"--scale"}, "option '--scale' needs a value"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-fx"}, "unknown option '-x'"},
        {{"--fullscreen", "-xf"}, "unknown option '-x'"},
        {{"--s", "2"}, "ambiguous option '--s'"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"intro"}, "unexpected argument 'intro' (the program takes options only)"},
        {{"-f", "--", "-f"}, "unexpected argument '-f' (the program takes options only)"},
        {{"--window", "640x480", "--scale", "2"},
         "--window and --scale both set the window's size: give one of them"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
        {{"--\x1b]0;title\x07"}, "unknown option '--\\x1b]0;title\\a'"},
        {{"--window", "6\n4x4"}, "--window '6\\n4x4'" + windowRange},
        {{"--scaling", "smooth"}, "--scaling 'smooth': give sharp, integer or nearest"},
        {{"--scaling"}, "option '--scaling' needs a value"},
        {{"--display", "0"}, "--display '0': give a whole number from 1 to 64"},
        {{"--display", "65"}, "--display '65': give a whole number from 1 to 64"},
        {{"--screenshot-dir="}, "--screenshot-dir '': give a folder"},
        {{"--config="}, "--config '': give a file"},
        {{"--no-config=1"}, "option '--no-config' takes no value"},
        {{"--no-fullscreen=yes"}, "option '--no-fullscreen' takes no value"},
        {{"--no"}, "ambiguous option '--no'"},
    };
    for (const Case& c : cases) {
        const DesktopParse p = parse(c.args);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(p.action, DesktopAction::usageError) << name;
        EXPECT_EQ(p.error, c.error) << name;
    }
}

TEST(DesktopOptions, HelpNamesEveryOptionAndKey) {
    const std::string help = desktopHelpText();
    for (const char* word :
         {"--help", "--version", "--fullscreen", "--window WxH", "--scale K", "--square-pixels",
          "--no-fullscreen", "--no-square-pixels", "--scaling MODE", "--display N",
          "--screenshot-dir DIR", "--config FILE", "--no-config", "copperstar.conf", "ESC",
          "Alt+Enter", "F12, Ctrl+F5", "copperstar-tick-N.png"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(desktopVersionText().rfind("copperstar ", 0), 0u);
}

} // namespace
} // namespace copperstar
