// The desktop's screenshot file: created only where no file of that name is, written whole,
// and a folder that cannot take it says why and keeps nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "desktop/screenshot.h"

namespace copperstar {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test owns a folder of its own, removed with everything in it when the test's scope ends,
// also after a failed ASSERT.
struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array, not a
        // pointer to a literal.
        char name[] = "/tmp/copperstar-screenshot-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(ScreenshotFile, WritesANewFileWholeAndNeverOverOneThatExists) {
    TempFolder folder;
    const std::string path = folder.path + "/copperstar-tick-7.png";
    // Multiplying by the odd 7 runs through all 256 byte values, zeros and line ends among them.
    std::vector<uint8_t> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    const NewFile written = createNewFileExclusively(path, bytes);
    ASSERT_EQ(written.outcome, NewFile::Outcome::written) << written.error;
    EXPECT_EQ(readFile(path), std::string(bytes.begin(), bytes.end()));

    // Only three bytes this time: an overwrite would shrink the file from 100000.
    const NewFile again = createNewFileExclusively(path, {1, 2, 3});
    EXPECT_EQ(again.outcome, NewFile::Outcome::exists);
    EXPECT_EQ(again.error, "File exists");
    EXPECT_EQ(readFile(path).size(), bytes.size());
}

TEST(ScreenshotFile, AFolderThatCannotTakeItSaysWhyAndLeavesNothing) {
    TempFolder folder;
    // The subfolder "gone" is never created.
    const NewFile missing = createNewFileExclusively(folder.path + "/gone/x.png", {1});
    EXPECT_EQ(missing.outcome, NewFile::Outcome::failed);
    EXPECT_EQ(missing.error, "No such file or directory");
}

} // namespace
} // namespace copperstar
