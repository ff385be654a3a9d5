// Every frame of one full turn drawn by the program's core built for 32-bit x86, the build whose
// rasterizer has its own x86 instructions as in the DOS program, against the pinned digests of
// the golden frames.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "machine/headless.h"
#include "support/sha256.h"

using namespace copperstar;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FRAMES.SHA256\n", argv[0]);
        return 2;
    }
    std::ifstream golden(argv[1]);
    auto run = startHeadless();
    if (!golden || run == nullptr) {
        std::fprintf(stderr, "FAIL: no digests in %s, or no blocks\n", argv[1]);
        return 1;
    }
    int failures = 0;
    uint32_t ticks = 0;
    uint32_t tick = 0;
    std::string digest;
    while (golden >> tick >> digest) {
        if (testing::sha256Hex(renderTickFrame(*run, tick), frameBufferBytes) != digest) {
            if (++failures <= 10)
                std::printf("FAIL: the frame of tick %u is not the pinned one\n", tick);
        }
        ++ticks;
    }
    if (ticks != 512) {
        std::printf("FAIL: %u digests, not 512\n", ticks);
        return 1;
    }
    if (failures == 0)
        std::printf("PASS\n");
    return failures == 0 ? 0 : 1;
}
