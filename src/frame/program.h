// The program: start-up, the frame loop, shutdown, and the state the interrupt handlers share
// with the main flow.
#pragma once

#include <atomic>
#include <cstdint>

#include "data/frame_buffer.h"
#include "data/mesh.h"
#include "pipeline/pipeline.h"
#include "raster/rasterizer.h"
#include "seam/machine_services.h"

namespace copperstar {

// Written by timerHandler only; the main flow reads it in one window with interrupts held off.
struct AnimationState {
    uint16_t angleA = 0; // +1 per tick, mod 512
    uint16_t angleB = 0; // +2 per tick, mod 512
    uint16_t angleC = 0; // always 0
};

constexpr uint16_t backBufferParagraphs = 4480;    // 71,680 bytes
constexpr uint16_t stepTableParagraphs = 4160;     // 66,560 bytes
constexpr uint16_t backgroundParagraphs = 4480;    // 71,680 bytes
constexpr uint16_t programBlockParagraphs = 12800; // 204,800 bytes
constexpr uint16_t timerDivisorRun = 17045;        // 1,193,180 / 70, about 70.0018 Hz
constexpr uint16_t timerDivisorStandard = 0;       // counts as 65,536, about 18.2 Hz

struct ProgramState {
    MachineServices* machine = nullptr;

    AnimationState animation;
    std::atomic<uint8_t> quitRequested{0}; // 1 once ESC has been pressed
    InterruptVector savedTimerVector{};
    InterruptVector savedKeyboardVector{};

    uint8_t* backBuffer = nullptr;       // its first 64,000 bytes are the frame being drawn
    int16_t* stepTable = nullptr;        // the step-table block
    uint8_t* backgroundBuffer = nullptr; // its first 64,000 bytes are the background
    Palette palette{};
    // Where the back buffer may differ from the background: all of it until the first frame
    // is drawn, then what the last frame's faces can have covered.
    ScreenBox drawnBox = wholeScreen;

    PipelineState pipeline;
    EdgeTables edgeTables;
};

// Runs the whole program on machine. Returns the process exit status: 0 after a normal
// shutdown, 1 when the system could not supply a block (after one line on standard error).
int runProgram(MachineServices& machine, ProgramState& state);

// The part of start-up between installing the handlers and setting the graphics mode: obtains
// the blocks and fills the step table, the background and the merged palette. false when a
// block could not be obtained.
bool prepareBlocks(ProgramState& state);
void releaseBlocks(ProgramState& state);

void installHandlers(ProgramState& state);
void removeHandlers(ProgramState& state);
void timerHandler(void* context);
void keyboardHandler(void* context);

// Draws the object for the current angles into backBuffer, and sets drawnBox to a rectangle
// that holds every pixel drawn.
void renderFrame(ProgramState& state, ObjectMesh mesh, uint8_t* backBuffer);

// The text printed at exit: code page 437, CR LF lines, ended by '$'.
extern const uint8_t closingText[];

} // namespace copperstar
