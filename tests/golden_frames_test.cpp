// Every frame of one full turn, pinned: any change to what a frame shows must be deliberate.
// To re-pin after a deliberate change:  COPPERSTAR_WRITE_GOLDEN=1 ./copperstar-tests
//   --gtest_filter='GoldenFrames.*'   (then review the diff of tests/golden/frames.sha256).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/headless.h"
#include "support/sha256.h"

namespace copperstar {
namespace {

const std::string goldenPath = std::string(COPPERSTAR_SOURCE_DIR) + "/tests/golden/frames.sha256";

TEST(GoldenFrames, AllTimerStatesMatchTheirPinnedDigests) {
    auto run = startHeadless();
    ASSERT_NE(run, nullptr);
    std::vector<std::string> digests;
    for (uint32_t tick = 0; tick < 512; ++tick)
        digests.push_back(testing::sha256Hex(renderTickFrame(*run, tick), frameBufferBytes));

    if (std::getenv("COPPERSTAR_WRITE_GOLDEN") != nullptr) {
        std::ofstream out(goldenPath, std::ios::trunc);
        for (uint32_t tick = 0; tick < 512; ++tick)
            out << tick << ' ' << digests[tick] << '\n';
        GTEST_SKIP() << "wrote " << goldenPath;
    }

    std::ifstream in(goldenPath);
    ASSERT_TRUE(in) << "missing " << goldenPath;
    std::string line;
    uint32_t lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint32_t tick = 0;
        std::string digest;
        fields >> tick >> digest;
        ASSERT_LT(tick, 512u);
        EXPECT_EQ(digests[tick], digest) << "frame of tick " << tick << " changed";
        ++lines;
    }
    EXPECT_EQ(lines, 512u);
}

} // namespace
} // namespace copperstar
