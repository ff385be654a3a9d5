// What the window of the live tests must show, from the program's own start-up and frame code
// on the recording machine: the loaded palette, the frame of tick 0, which pixels are the same
// in the frames of all 512 timer states (the angles repeat after 512 ticks), and the closing
// text as the program carries it. Written to the file named by the one argument:
// palette (768 bytes) | frame (64,000) | steady flags (64,000) | closing text up to its '$'.
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/mesh.h"
#include "frame/program.h"
#include "machine/recording_machine.h"

int main(int argc, char** argv) {
    using namespace copperstar;
    if (argc != 2) {
        std::fprintf(stderr, "usage: copperstar-live-expect OUTPUT\n");
        return 2;
    }
    RecordingMachine::Options options;
    options.logOperations = false;
    options.keepFrames = false;
    static RecordingMachine machine(options);
    static ProgramState state;
    state.machine = &machine;
    installHandlers(state);
    if (!prepareBlocks(state))
        return 1;

    const ObjectMesh mesh = builtInMesh();
    std::vector<uint8_t> first(frameBufferBytes);
    std::vector<uint8_t> steady(frameBufferBytes, 1);
    for (int tick = 0; tick < 512; ++tick) {
        std::memcpy(state.backBuffer, state.backgroundBuffer, frameBufferBytes);
        renderFrame(state, mesh, state.backBuffer);
        if (tick == 0)
            std::memcpy(first.data(), state.backBuffer, frameBufferBytes);
        for (std::size_t i = 0; i < frameBufferBytes; ++i)
            if (state.backBuffer[i] != first[i])
                steady[i] = 0;
        machine.raiseTicks(1);
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr)
        return 1;
    std::size_t textBytes = std::strchr(reinterpret_cast<const char*>(closingText), '$') -
                            reinterpret_cast<const char*>(closingText) + 1;
    bool ok = std::fwrite(state.palette.data(), 1, state.palette.size(), out) == 768 &&
              std::fwrite(first.data(), 1, first.size(), out) == first.size() &&
              std::fwrite(steady.data(), 1, steady.size(), out) == steady.size() &&
              std::fwrite(closingText, 1, textBytes, out) == textBytes;
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
