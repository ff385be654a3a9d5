#include "desktop/options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    }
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
          "ESC", "Alt+Enter", "F12, Ctrl+F5", "copperstar-tick-N.png"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(desktopVersionText().rfind("copperstar ", 0), 0u);
}

} // namespace
} // namespace copperstar
