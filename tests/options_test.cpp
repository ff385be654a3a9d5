/*
 * Pins down how command-line words and settings-file lines turn into one HostOptions value, and
 * the exact message each bad word or line gives. Most tests walk a table: a case goes through the
 * parser with a fresh result, then the outcome is compared field by field or as a whole message,
 * with the input printed on failure. A file's values serve as the base that the command line is
 * parsed over. Later tests go below that, to the option table from which the parser, the help and
 * the settings names are made, and drive the scanner with a small table of their own. One test
 * reads the manual page from the source tree and two use the real file system, so they need both
 * at run time.
 */
#include "windowed/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "windowed/config_file.h"

namespace copperstar {
namespace {

// The settings file's manual page as written (man/copperstar.conf.5.in, from which the build
// makes copperstar.conf(5)).
std::string settingsPageText() {
    // COPPERSTAR_SOURCE_DIR has to be a string defined by the build. If the page can't be opened,
    // nothing is copied and the text comes back empty; the caller notices when it looks for the
    // heading.
    std::ifstream in(std::string(COPPERSTAR_SOURCE_DIR) + "/man/copperstar.conf.5.in",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the parser as main would, on a command line without its program name. The arguments come by
// value because the name is inserted in front and the parser takes writable char pointers. The
// strings end with this call, while the tests read the result afterwards.
HostParse parse(std::vector<std::string> args) {
    args.insert(args.begin(), "copperstar");
    std::vector<char*> argv;
    // The pointers are taken only after the insert: growing the vector can move its strings, and
    // short strings keep their text inside the object, so earlier pointers would dangle.
    for (std::string& a : args)
        argv.push_back(a.data());
    // The C convention for argv: a null pointer at argv[argc]. The count passed on comes from
    // args, so it leaves this entry out.
    argv.push_back(nullptr);
    return parseHostOptions(int(args.size()), argv.data());
}

TEST(HostOptions, GoodCommandLines) {
    struct Case {
        std::vector<std::string> args;
        HostAction action;
        HostOptions options;
    };
    // The defaults, which also stand for "nothing given": a case that turns an option on and off
    // again must come back to exactly this.
    const HostOptions none{};
    // Some cases fix less obvious rules. Numbers are decimal even with leading zeros, so 0640 is
    // 640 and not octal. The X between width and height may be upper case. A repeated option takes
    // its last value: scale 2 then 3 gives 3. Parsing stops at help or version but keeps what came
    // before, so -fh asks for help with fullscreen already set. The designated initializers must
    // follow the order in which HostOptions declares its fields, or the table does not compile.
    const Case cases[] = {
        {{}, HostAction::run, none},
        {{"-f"}, HostAction::run, {.fullscreen = true}},
        {{"--fullscreen"}, HostAction::run, {.fullscreen = true}},
        {{"--full"}, HostAction::run, {.fullscreen = true}}, // an unambiguous prefix
        {{"--window", "640x480"}, HostAction::run, {.windowWidth = 640, .windowHeight = 480}},
        {{"--window=320X200"}, HostAction::run, {.windowWidth = 320, .windowHeight = 200}},
        {{"--window", "16384x16384"},
         HostAction::run,
         {.windowWidth = 16384, .windowHeight = 16384}},
        {{"--window", "0640x00480"}, HostAction::run, {.windowWidth = 640, .windowHeight = 480}},
        {{"--scale", "1"}, HostAction::run, {.scale = 1}},
        {{"--scale=8"}, HostAction::run, {.scale = 8}},
        {{"--scale", "02"}, HostAction::run, {.scale = 2}},
        {{"--scale", "2", "--scale", "3"}, HostAction::run, {.scale = 3}},
        {{"--square-pixels", "-f", "--scale", "4"},
         HostAction::run,
         {.fullscreen = true, .scale = 4, .squarePixels = true}},
        {{"--help"}, HostAction::help, none},
        {{"-fh"}, HostAction::help, {.fullscreen = true}},
        {{"--version"}, HostAction::version, none},
        {{"--version", "--bogus"}, HostAction::version, none}, // answered when reached
        {{"-f", "--no-fullscreen"}, HostAction::run, none},
        {{"--square-pixels", "--no-square"}, HostAction::run, none},
        {{"--scaling", "integer"}, HostAction::run, {.scaling = Scaling::integer}},
        {{"--scaling=nearest"}, HostAction::run, {.scaling = Scaling::nearest}},
        {{"--scaling", "sharp"}, HostAction::run, {.scaling = Scaling::sharp}},
        {{"--display", "2"}, HostAction::run, {.display = 2}},
        {{"--display=64"}, HostAction::run, {.display = 64}},
        {{"--screenshot-dir", "shots"}, HostAction::run, {.screenshotDir = "shots"}},
        {{"--no-config", "--scale", "2"}, HostAction::run, {.scale = 2}},
    };
    // The fields are compared one at a time, so a field added to HostOptions is not tested until
    // it gets a line here and in the settings-file test's loop.
    for (const Case& c : cases) {
        const HostParse p = parse(c.args);
        // The printed argument list names the case in a failure, since all cases share these same
        // lines.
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
TEST(HostOptions, CommandLineWinsOverTheFile) {
    // The base sets a value different from the default in every field but the window's size, so a
    // field that the command line leaves alone can be told from one that was reset.
    const HostOptions file{.fullscreen = true,
                           .scale = 3,
                           .squarePixels = true,
                           .scaling = Scaling::integer,
                           .display = 2,
                           .screenshotDir = "/shots"};
    // The argument array is built by hand here because parse() passes no base options.
    std::vector<std::string> args = {"copperstar",         "--no-fullscreen", "--window", "800x600",
                                     "--no-square-pixels", "--scaling",       "nearest"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    HostParse p = parseHostOptions(int(args.size()), argv.data(), file);
    // Stops the test if the line was refused, and prints the parser's message, since the values
    // below would then mean nothing.
    ASSERT_EQ(p.action, HostAction::run) << p.error;
    EXPECT_FALSE(p.options.fullscreen);
    EXPECT_EQ(p.options.windowWidth, 800);
    EXPECT_EQ(p.options.windowHeight, 600);
    // The file's scale of 3 is gone although no --scale was given: the 800x600 window replaced it,
    // and 0 means no scale is set.
    EXPECT_EQ(p.options.scale, 0);
    EXPECT_FALSE(p.options.squarePixels);
    EXPECT_EQ(p.options.scaling, Scaling::nearest);
    EXPECT_EQ(p.options.display, 2); // not given: the file's
    EXPECT_EQ(p.options.screenshotDir, "/shots");

    const HostOptions fileWindow{.windowWidth = 700, .windowHeight = 500};
    // Assigning new strings ends the life of the old text, so argv is cleared and filled again
    // before the next parse.
    args = {"copperstar", "--scale", "2", "--config", "my.conf"};
    argv.clear();
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    p = parseHostOptions(int(args.size()), argv.data(), fileWindow);
    ASSERT_EQ(p.action, HostAction::run) << p.error;
    EXPECT_EQ(p.options.scale, 2);
    // The same rule the other way round: --scale 2 clears the file's 700x500 window.
    EXPECT_EQ(p.options.windowWidth, 0);
    // The parser only hands the path back; the test creates no my.conf and the parse still
    // succeeds.
    EXPECT_EQ(p.configPath, "my.conf");
    EXPECT_FALSE(p.noConfig);
}

// A bad line leaves the options as they were and does not stop the reading: in "scale = 2, scale =
// x" the 2 stays, and a later good line would still count.
TEST(ConfigFile, EachLineSetsOneOptionAndABadLineIsOneWarning) {
    struct Case {
        const char* text;
        HostOptions options;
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
        // A '#' after a blank starts a comment; one inside a word does not.
        {"fullscreen = yes          # yes or no\nscaling = integer\t# sharp, integer or nearest\n"
         "scale = 3 # or: window = 1280x960\n",
         {.fullscreen = true, .scale = 3, .scaling = Scaling::integer},
         {}},
        {"screenshot-dir = shots#1 # the first\n", {.screenshotDir = "shots#1"}, {}},
        {"scale = # nothing\n", {}, {"c.conf:1: scale '': give a whole number from 1 to 8"}},
        {"fullscreen # = yes\n", {}, {"c.conf:1: 'fullscreen': give NAME = VALUE"}},
        // A byte-order mark before the first line is not part of its name.
        {"\xEF\xBB\xBFscale = 2\n", {.scale = 2}, {}},
        {"\xEF\xBB\xBF# comment\nfullscreen = yes\n", {.fullscreen = true}, {}},
        {"scale = 2\n\xEF\xBB\xBF"
         "display = 2\n",
         {.scale = 2},
         {"c.conf:2: unknown setting '\\ufeffdisplay'"}}, // elsewhere shown, not hidden
        // Quotes are taken off; blanks and '#' inside them stay.
        {"screenshot-dir = \"~/My Shots\"\n", {.screenshotDir = "/home/u/My Shots"}, {}},
        {"screenshot-dir = \"a #b\"   # comment\n", {.screenshotDir = "a #b"}, {}},
        {"scaling = \"nearest\"\n", {.scaling = Scaling::nearest}, {}},
        {"screenshot-dir = \"\"\n", {}, {"c.conf:1: screenshot-dir '': give a folder"}},
        {"screenshot-dir = \"open\n", {}, {"c.conf:1: screenshot-dir: give the closing quote"}},
        {"screenshot-dir = \"a\" b\nscreenshot-dir = \"a\"#b\n",
         {},
         {"c.conf:1: screenshot-dir: give nothing but a comment after the closing quote",
          "c.conf:2: screenshot-dir: give nothing but a comment after the closing quote"}},
        {"fullscreen\nscale 3\n\x1b[2J = 1\n",
         {},
         {"c.conf:1: 'fullscreen': give NAME = VALUE", "c.conf:2: 'scale 3': give NAME = VALUE",
          "c.conf:3: unknown setting '\\x1b[2J'"}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that no setting carries over from the one before.
        HostOptions o;
        // The text is parsed from memory: "c.conf" is just the name that the warnings show, and
        // "/home/u" is what a leading ~ in a folder turns into.
        const std::vector<std::string> warnings = applyConfigText(c.text, "c.conf", "/home/u", o);
        // Comparing the whole list fixes the number and order of the warnings as well as their
        // words.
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
    // The first argument is the value of XDG_CONFIG_HOME, the second the home folder. Passing them
    // in keeps the result independent of the environment the tests run in.
    EXPECT_EQ(defaultConfigPath("/x/conf", "/home/u"), "/x/conf/copperstar/copperstar.conf");
    // Null stands for a variable that is not set; the next check shows that an empty one counts as
    // not set too.
    EXPECT_EQ(defaultConfigPath(nullptr, "/home/u"), "/home/u/.config/copperstar/copperstar.conf");
    EXPECT_EQ(defaultConfigPath("", "/home/u"), "/home/u/.config/copperstar/copperstar.conf");
    // A relative XDG_CONFIG_HOME is not valid: ignored.
    EXPECT_EQ(defaultConfigPath("rel/conf", "/home/u"),
              "/home/u/.config/copperstar/copperstar.conf");
    // With no configuration folder and no home there is no default file, which an empty path
    // reports.
    EXPECT_EQ(defaultConfigPath(nullptr, nullptr), "");
    EXPECT_EQ(defaultConfigPath(nullptr, ""), "");
}

TEST(ConfigFile, ReadsTheFileOrSaysWhyNot) {
    // An array rather than a pointer to a literal, because mkdtemp writes the folder's final name
    // over the X characters.
    char folder[] = "/tmp/copperstar-conf-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/copperstar.conf";
    HostOptions o;
    // The folder is still empty, so this read must fail, and error carries the system's errno
    // value. No home folder is given; none of the lines written below uses ~.
    ConfigRead read = readConfigFile(path, nullptr, o);
    EXPECT_FALSE(read.found);
    EXPECT_EQ(read.error, ENOENT);

    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One good line and one bad line at the very start, so both are well inside the part that is
    // read.
    std::fputs("scale = 2\nscaling = nope\n", f);
    // A file longer than 64 KiB: what follows is not read, and that is said once.
    for (int i = 0; i < 7000; ++i)
        std::fputs("# padding\n", f);
    // This line lies beyond the limit: 7000 lines of 10 bytes are 70,000 bytes, more than the
    // 65,536 of 64 KiB. Had it been read, the scale would be 5 and not 2.
    std::fputs("scale = 5\n", f);
    // Closing writes out what stdio still buffers; the read below opens the file by its path and
    // would miss that text.
    std::fclose(f);
    read = readConfigFile(path, nullptr, o);
    EXPECT_TRUE(read.found);
    EXPECT_EQ(o.scale, 2);
    // An ASSERT, because the two lines after it index the list.
    ASSERT_EQ(read.warnings.size(), 2u);
    // The warning about the length comes before those about single lines, and carries no line
    // number.
    EXPECT_EQ(read.warnings[0], path + ": longer than 64 KiB: the rest is not read");
    EXPECT_EQ(read.warnings[1], path + ":2: scaling 'nope': give sharp, integer or nearest");

    // Fresh options for the folder, so that this read does not touch the values checked above.
    HostOptions untouched;
    read = readConfigFile(folder, nullptr, untouched); // a folder cannot be read as a file
    EXPECT_FALSE(read.found);
    EXPECT_EQ(read.error, EISDIR);
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder);
}

TEST(HostOptions, BadCommandLinesGiveOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The wording is the same as in the settings file's warnings; only the front differs,
    // "--window '0x0'" here against "c.conf:1: window '100x100'" there.
    const std::string windowRange = ": give WIDTHxHEIGHT, from 320x200 to 16384x16384";
    const std::string scaleRange = ": give a whole number from 1 to 8";
    // The first error ends the parse and is the only one reported: "--bogus --help" complains
    // about --bogus, and -fx takes f, then stops at x. A number too long for 64 bits is out of
    // range rather than wrapped round. Signs, blanks, fractions and hexadecimal are refused. A
    // prefix has to fit one option: --s could be --scale, --scaling, --square-pixels or
    // --screenshot-dir. After "--" even -f is an argument, which the program does not accept.
    // Control characters in the user's text are shown escaped, so they never reach the terminal as
    // they are.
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
        const HostParse p = parse(c.args);
        const std::string name = ::testing::PrintToString(c.args);
        // The options are not compared: for a refused line, only the action and the message count.
        EXPECT_EQ(p.action, HostAction::usageError) << name;
        EXPECT_EQ(p.error, c.error) << name;
    }
}

TEST(HostOptions, HelpNamesEveryOptionAndKey) {
    const std::string help = hostHelpText({"copperstar.conf", "Closing the window"});
    for (const char* word :
         {"--help", "--version", "--fullscreen", "--window WxH", "--scale K", "--square-pixels",
          "--no-fullscreen", "--no-square-pixels", "--scaling MODE", "--display N",
          "--screenshot-dir DIR", "--config FILE", "--no-config", "copperstar.conf", "ESC",
          "Alt+Enter", "F12, Ctrl+F5", "copperstar-tick-N.png"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the program's name and a space.
    EXPECT_EQ(hostVersionText().rfind("copperstar ", 0), 0u);
}

// The manual page's example settings file, as a user would copy it: read without a warning.
TEST(ConfigFile, TheManualPagesExampleIsReadWithoutAWarning) {
    const std::string page = settingsPageText();
    // The example is found by its exact layout: the heading on a line of its own, then .nf, which
    // turns line filling off. Another request between the two in the page makes the ASSERT below
    // fail.
    const std::string heading = "\n.SH EXAMPLES\n.nf\n";
    const std::size_t start = page.find(heading);
    ASSERT_NE(start, std::string::npos);
    std::string example;
    std::istringstream lines(page.substr(start + heading.size()));
    // Takes the lines up to .fi, which turns filling on again and ends the example.
    for (std::string line; std::getline(lines, line) && line != ".fi";) {
        // The pattern is a backslash and a minus; erasing one character at its start leaves the
        // minus, so square\-pixels becomes square-pixels. Each pass removes a backslash, so the
        // loop ends.
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;)
            line.erase(at, 1); // roff's \- is a minus sign
        example += line + "\n";
    }
    HostOptions o;
    // An empty list means that each line was understood; the example is printed otherwise, to show
    // what was cut from the page.
    EXPECT_EQ(applyConfigText(example, "c.conf", "/home/u", o), std::vector<std::string>{})
        << example;
    // These are the values in the page's example, so a change to the example there needs the same
    // change here.
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.scale, 3);
    EXPECT_EQ(o.scaling, Scaling::integer);
    EXPECT_EQ(o.display, 2);
    EXPECT_EQ(o.screenshotDir, "/home/u/Pictures/copperstar");
}

// Every option of the table is in the getopt table, the help and (for settings) the file.
TEST(HostOptions, EveryListIsMadeFromTheTable) {
    const std::string help = hostHelpText({"copperstar.conf", "Closing the window"});
    // Goes over the program's real table, so an option added to it is covered without a new case
    // here.
    for (const OptionSpec& o : optionTable()) {
        const std::string name = std::string("--") + o.name;
        EXPECT_NE(help.find(name), std::string::npos) << name;
        // Only the "unknown option" message counts as a failure. Options that take a value get
        // "=1", which some of them refuse: --scaling '1' is a bad value but shows that the name is
        // known.
        EXPECT_NE(parse({name + (o.kind == OptionKind::value ? "=1" : "")}).error,
                  "unknown option '" + name + "'")
            << name;
        HostOptions options;
        // "x" is a bad value for many settings, and a complaint about the value is fine. Only
        // "unknown setting" tells that the file does not take the name, and that must be so
        // exactly when the entry's setting flag is off.
        const std::optional<std::string> bad = applySetting(o.name, "x", options);
        EXPECT_EQ(bad == std::optional<std::string>("unknown setting"), !o.setting) << o.name;
        if (o.kind == OptionKind::yesNo) {
            // Each yes/no entry must also work with --no- in front, and as a setting that accepts
            // "on".
            EXPECT_EQ(parse({"--no-" + std::string(o.name)}).action, HostAction::run);
            EXPECT_EQ(applySetting(o.name, "on", options), std::nullopt) << o.name;
        }
    }
    for (std::string_view line : {std::string_view(help)}) {
        std::size_t from = 0;
        while (from < line.size()) {
            // end - from is the line's length without its newline, so 79 characters pass and 80
            // fail. The walk counts on a newline at the end of the help text.
            const std::size_t end = line.find('\n', from);
            EXPECT_LE(end - from, 79u) << line.substr(from, end - from);
            from = end + 1;
        }
    }
}

// The table layer on a table of its own, as the capture tool's commands use it: a one-letter
// option with a value, a yes/no option, a flag and an entry taken but not listed.
const OptionSpec ownTable[] = {
    {0, "output", 'o', OptionKind::value, "FILE", false, "the file to write", nullptr},
    {1, "square-pixels", 0, OptionKind::yesNo, nullptr, false, "square", "stretched"},
    {2, "aspect", 0, OptionKind::flag, nullptr, false,
     "a description long enough to be wrapped onto a second line, indented to the column of "
     "the first",
     nullptr},
    {3, "tick", 0, OptionKind::value, "N", false, nullptr, nullptr},
};

// What a scan of the table finds, one word an option ("o=a.png", "no-square-pixels"), then
// "operands@N", or the error.
std::string scanOwnTable(std::vector<std::string> args) {
    // The program name takes index 0, so the operand index in the result counts it: four words
    // after it, all used by options, give operands@5.
    args.insert(args.begin(), "command");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    OptionScan scan;
    // Ties the scan to its table and arguments. It comes before the first nextOption, and the same
    // scan object is passed to each later call because it keeps the position.
    startOptionScan(scan, ownTable, int(args.size()), argv.data());
    std::string seen;
    for (;;) {
        const OptionFound found = nextOption(scan);
        // The error is looked at first, since a null option without an error is the normal end.
        // What was found before the error stays in front of it, as in "aspect unknown option
        // '--sx'".
        if (!found.error.empty())
            return seen + found.error;
        if (found.option == nullptr)
            break;
        // A negated yes/no option yields the same table entry as the plain one; only the negative
        // flag tells them apart.
        seen += std::string(found.negative ? "no-" : "") + found.option->name;
        if (found.option->kind == OptionKind::value)
            seen += "=" + std::string(found.value);
        seen += " ";
    }
    // Asked only once the scan is over, when the operands have been moved behind the options.
    // "x.png --aspect -- -y" becomes "--aspect -- x.png -y", so the first operand is at index 3.
    return seen + "operands@" + std::to_string(firstOperand(scan));
}

TEST(OptionTable, AScanFindsTheTablesOptionsOrOneError) {
    // A message names the long option even when the short one was typed: a lone -o gives "option
    // '--output' needs a value". A short option's value may be joined to it, as in -oa.png.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "a.png", "--no-square-pixels", "--aspect"},
         "output=a.png no-square-pixels aspect operands@5"},
        {{"-oa.png", "--out=b", "--sq", "--tick", "7"},
         "output=a.png output=b square-pixels tick=7 operands@6"},
        {{"x.png", "--aspect", "--", "-y"}, "aspect operands@3"}, // operands moved behind
        {{"-o"}, "option '--output' needs a value"},
        {{"--tick"}, "option '--tick' needs a value"},
        {{"--aspect=1"}, "option '--aspect' takes no value"},
        {{"--square-pixels=no"}, "option '--square-pixels' takes no value"},
        {{"-x"}, "unknown option '-x'"},
        {{"--t", "3"}, "tick=3 operands@3"}, // an entry not listed abbreviates as any other
        {{"--a\x1b[2J"}, "unknown option '--a\\x1b[2J'"},
        {{"--aspect", "--sx"}, "aspect unknown option '--sx'"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(scanOwnTable(args), expected);
    }
}

TEST(OptionTable, OneParseOfNumbersAndSizes) {
    // With wrap 0 a number above max is refused. With another wrap the result is the remainder and
    // max plays no part, here given as 0: 517 gives 517 - 512 = 5. The 30-digit number gives 210,
    // which is right only if the remainder is kept while reading, as the number itself does not
    // fit 64 bits.
    const struct {
        const char* text;
        uint64_t max;
        uint32_t wrap;
        std::optional<uint64_t> number;
    } numbers[] = {
        {"8", 8, 0, 8},
        {"9", 8, 0, std::nullopt},
        {"0000000000000000000000009", 9, 0, 9},
        {"18446744073709551615", UINT64_MAX, 0, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, 0, std::nullopt},
        {"4294967296", UINT32_MAX, 0, std::nullopt},
        {"", 8, 0, std::nullopt},
        {"+1", 8, 0, std::nullopt},
        {"1 ", 8, 0, std::nullopt},
        {"0x1", 8, 0, std::nullopt},
        {"-0", 8, 0, std::nullopt},
        {"517", 0, 512, 5},
        {"123456789012345678901234567890", 0, 512, 210},
        {"1x", 0, 512, std::nullopt},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(parseDecimal(n.text, n.max, n.wrap), n.number);
    }
    int width = 1, height = 1;
    // The smallest width and height, then the largest, as the message below spells them out. The
    // bounds belong to the caller: the window option allows up to 16384x16384.
    const SizeRange range{320, 200, 7680, 4320};
    EXPECT_EQ(readSize("640X400", range, width, height), std::nullopt);
    // Packs both values into one number, 6400400 for 640x400, so that one check covers the pair.
    // Heights here stay below 10000, so two different sizes can't give the same number.
    EXPECT_EQ(width * 10000 + height, 640 * 10000 + 400);
    for (const char* bad :
         {"7681x200", "320x4321", "319x200", "640x", "x400", "640x400x2", "640"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(readSize(bad, range, width, height),
                  std::optional<std::string>("give WIDTHxHEIGHT, from 320x200 to 7680x4320"));
        // A refused size must write neither value, not even when its width alone was good, as in
        // 640x400x2.
        EXPECT_EQ(width * 10000 + height, 640 * 10000 + 400); // unchanged
    }
    // Puts the option's long name, the escaped value in quotes and the reason together, in the
    // form the command line's errors have.
    EXPECT_EQ(valueError(ownTable[3], "1\n", "give a whole number"),
              "--tick '1\\n': give a whole number");
}

TEST(OptionTable, TheHelpListIsMadeFromTheTable) {
    // Descriptions start in column 24. A name too long for that, such as --no-square-pixels, is
    // followed by two blanks and its text instead. A yes/no entry gives two lines, one for each of
    // its descriptions, and tick, which has none, is left out.
    EXPECT_EQ(optionsHelpList(ownTable),
              "  -o, --output FILE    the file to write\n"
              "      --square-pixels  square\n"
              "      --no-square-pixels  stretched\n"
              "      --aspect         a description long enough to be wrapped onto a second\n"
              "                       line, indented to the column of the first\n");
}

} // namespace
} // namespace copperstar
