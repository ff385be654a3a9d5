// The 512 timer states drawn once each, as the capture tool draws them, and nothing written:
//   copperstar-frame-count              the render-only share of `movie --raw` (make bench-peer)
//   copperstar-frame-count --checksum   prints an FNV-1a checksum of all 512 frames
// Instructions per frame under callgrind (make bench-instructions): those of renderFrame
// divided by 512.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/headless.h"

int main(int argc, char** argv) {
    using namespace copperstar;
    const bool checksum = argc == 2 && std::strcmp(argv[1], "--checksum") == 0;
    if (argc > 2 || (argc == 2 && !checksum)) {
        std::fprintf(stderr, "usage: copperstar-frame-count [--checksum]\n");
        return 2;
    }
    const std::unique_ptr<HeadlessRun> run = startHeadless();
    if (!run) {
        std::fprintf(stderr, "copperstar-frame-count: the blocks could not be prepared\n");
        return 1;
    }
    uint32_t sum = 2166136261u; // FNV-1a over every byte of every frame
    uint32_t touched = 0;       // one byte of each frame, so that no frame goes unused
    for (uint32_t tick = 0; tick < 512; ++tick) {
        const uint8_t* frame = renderTickFrame(*run, tick);
        touched += frame[tick * 97];
        if (checksum)
            for (std::size_t i = 0; i < frameBufferBytes; ++i)
                sum = (sum ^ frame[i]) * 16777619u;
    }
    if (checksum)
        std::printf("512 frames, FNV-1a %08x\n", unsigned(sum));
    return touched == 0xFFFFFFFFu ? 1 : 0;
}
