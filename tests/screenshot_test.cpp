// The screenshot key's file: its name tells the tick, a name that exists is never written
// over, and a folder that cannot take it says why.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "data/frame_buffer.h"
#include "desktop/screenshot.h"

namespace copperstar {
namespace {

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a missing picture fails the
    // comparisons below.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char name[] = "/tmp/copperstar-screenshot-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(Screenshot, NamesTheTickAndNeverWritesOverAName) {
    TempFolder folder;
    std::array<uint8_t, frameBufferBytes> frame{};
    std::array<uint8_t, 768> palette{};
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i % 7);
    palette[3] = 63;
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the first save.
    std::ofstream(folder.path + "/copperstar-tick-12345678901-3.png") << "keep";

    std::string names;
    // The same tick three times: the first save gets the plain name, the second -2, and the third
    // finds -3 taken and moves on to -4.
    for (int i = 0; i < 3; ++i) {
        const SavedScreenshot shot =
            saveScreenshot(folder.path, 12345678901u, frame.data(), palette.data());
        ASSERT_TRUE(shot.saved) << shot.path << ": " << shot.error;
        // Searching from position 0 makes this a prefix test, which the substr below relies on.
        ASSERT_EQ(shot.path.rfind(folder.path + "/", 0), 0u);
        names += shot.path.substr(folder.path.size() + 1) + " ";
    }
    EXPECT_EQ(names, "copperstar-tick-12345678901.png copperstar-tick-12345678901-2.png "
                     "copperstar-tick-12345678901-4.png ");
    EXPECT_EQ(readFile(folder.path + "/copperstar-tick-12345678901-3.png"), "keep");
    const std::string first = readFile(folder.path + "/copperstar-tick-12345678901.png");
    EXPECT_EQ(first.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Equal pixels, palette and tick give byte-identical files, whatever suffix the name gets.
    EXPECT_EQ(readFile(folder.path + "/copperstar-tick-12345678901-4.png"), first);
}

TEST(Screenshot, AFolderThatCannotTakeItSaysWhyAndLeavesNothing) {
    TempFolder folder;
    std::array<uint8_t, frameBufferBytes> frame{};
    std::array<uint8_t, 768> palette{};
    // The subfolder is never created, so the save fails with ENOENT yet still reports the path it
    // tried.
    const SavedScreenshot missing =
        saveScreenshot(folder.path + "/gone", 0, frame.data(), palette.data());
    EXPECT_FALSE(missing.saved);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.path, folder.path + "/gone/copperstar-tick-0.png");
}

} // namespace
} // namespace copperstar
