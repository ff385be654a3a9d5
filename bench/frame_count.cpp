// The 512 timer states drawn once each, for counting instructions under callgrind:
//   valgrind --tool=callgrind --toggle-collect='copperstar::renderFrame*' copperstar-frame-count
// The instructions of renderFrame divided by 512 are the mean per frame. Prints a checksum of
// the frames so that a change that alters a pixel shows at once.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/headless.h"

int main() {
    using namespace copperstar;
    const std::unique_ptr<HeadlessRun> run = startHeadless();
    if (!run) {
        std::fprintf(stderr, "copperstar-frame-count: no blocks\n");
        return 1;
    }
    uint32_t sum = 2166136261u; // FNV-1a over every byte of every frame
    for (uint32_t tick = 0; tick < 512; ++tick) {
        const uint8_t* frame = renderTickFrame(*run, tick);
        for (std::size_t i = 0; i < frameBufferBytes; ++i)
            sum = (sum ^ frame[i]) * 16777619u;
    }
    std::printf("512 frames, FNV-1a %08x\n", unsigned(sum));
    return 0;
}
