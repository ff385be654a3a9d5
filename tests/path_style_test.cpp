// The messages' path style: as POSIX systems show a path (a backslash doubled, so that every
// escape reads one way) and as Windows writes it (backslashes single, the separator joining a
// screenshot's name), with what cannot be shown escaped either way.
#include <gtest/gtest.h>

#include "windowed/quoting.h"
#include "windowed/screenshot_name.h"

namespace copperstar {
namespace {

struct StyleGuard {
    explicit StyleGuard(PathStyle style) { setPathStyle(style); }
    ~StyleGuard() { setPathStyle(PathStyle::posix); }
};

TEST(PathStyle, ShowsPathsAsTheSystemWritesThem) {
    struct Case {
        PathStyle style;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {PathStyle::posix, "/home/me/shots", "/home/me/shots"},
        {PathStyle::posix, "a\\b", "a\\\\b"},
        {PathStyle::windows, "C:\\Users\\Me\\copperstar.conf", "C:\\Users\\Me\\copperstar.conf"},
        {PathStyle::windows, "\\\\server\\share\\", "\\\\server\\share\\"},
        {PathStyle::windows, "C:\\a\x1b[31m\\b\tc", "C:\\a\\x1b[31m\\b\\tc"},
        {PathStyle::windows, "C:\\Bilder \xc3\x9c \xe6\x97\xa5",
         "C:\\Bilder \xc3\x9c \xe6\x97\xa5"},
        {PathStyle::windows, "C:\\bad\xff", "C:\\bad\\xff"},
    };
    for (const Case& c : cases) {
        const StyleGuard style(c.style);
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
        EXPECT_EQ(quotedText(c.text), std::string("'") + c.shown + "'") << c.text;
    }
}

TEST(PathStyle, JoinsScreenshotNamesWithItsSeparator) {
    struct Case {
        PathStyle style;
        const char* folder;
        const char* path;
    };
    const Case cases[] = {
        {PathStyle::posix, "/tmp/shots", "/tmp/shots/copperstar-tick-7.png"},
        {PathStyle::posix, "/tmp/shots/", "/tmp/shots/copperstar-tick-7.png"},
        {PathStyle::windows, "C:\\Shots", "C:\\Shots\\copperstar-tick-7.png"},
        {PathStyle::windows, "C:\\Shots\\", "C:\\Shots\\copperstar-tick-7.png"},
        {PathStyle::windows, "C:/Shots/", "C:/Shots/copperstar-tick-7.png"},
        {PathStyle::windows, ".", "copperstar-tick-7.png"},
    };
    for (const Case& c : cases) {
        const StyleGuard style(c.style);
        EXPECT_EQ(screenshotPath(c.folder, 7, 1), c.path) << c.folder;
    }
}

} // namespace
} // namespace copperstar
