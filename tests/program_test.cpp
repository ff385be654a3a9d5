// The program frame on the recording machine: start-up and shutdown order, the frame loop,
// the quit key and the animation clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/blocks.h"
#include "data/mesh.h"
#include "frame/program.h"
#include "machine/headless.h"
#include "machine/pc_machine.h"
#include "machine/recording_machine.h"

namespace copperstar {
namespace {

struct ProgramRun {
    std::unique_ptr<RecordingMachine> machine;
    std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
    int status = -1;

    explicit ProgramRun(RecordingMachine::Options options = {})
        : machine(std::make_unique<RecordingMachine>(options)) {}

    // Queues codes when the given operation is entered for the n-th time (0-based).
    void keysAt(Operation op, int occurrence, std::vector<uint8_t> codes) {
        auto previous = machine->onOperation;
        auto seen = std::make_shared<int>(0);
        machine->onOperation = [=](RecordingMachine& m, const OperationRecord& r) {
            if (previous)
                previous(m, r);
            if (r.op == op && !r.fromInterrupt && (*seen)++ == occurrence)
                for (uint8_t code : codes)
                    m.pc().pressScanCode(code);
        };
    }

    void run() { status = runProgram(*machine, *state); }

    std::vector<OperationRecord> mainFlow() const {
        std::vector<OperationRecord> out;
        for (const OperationRecord& r : machine->log())
            if (!r.fromInterrupt)
                out.push_back(r);
        return out;
    }

    std::size_t count(Operation op) const {
        auto flow = mainFlow();
        return std::size_t(
            std::count_if(flow.begin(), flow.end(), [op](const auto& r) { return r.op == op; }));
    }
};

std::vector<std::string> names(const std::vector<OperationRecord>& records) {
    std::vector<std::string> out;
    for (const OperationRecord& r : records)
        out.push_back(describe(r));
    return out;
}

TEST(ProgramLifecycle, StartUpLoopAndShutdownRunInTheirFixedOrder) {
    ProgramRun run;
    run.keysAt(Operation::waitRetraceStart, 1, {scanCodeEscape}); // during iteration 2
    run.run();
    ASSERT_EQ(run.status, 0);

    const std::vector<std::string> expected = {
        "resizeProgramBlock(12800, 0)",
        "setTimerDivisor(54, 17045)",
        "disableInterrupts(0, 0)",
        "readVector(8, 0)",
        "readVector(9, 0)",
        "writeVector(8, 0)",
        "writeVector(9, 0)",
        "enableInterrupts(0, 0)",
        "allocateBlock(4480, 0)",
        "allocateBlock(4160, 0)",
        "allocateBlock(4480, 0)",
        "setVideoMode(19, 0)",
        "loadPalette(0, 0)",
        // iteration 1
        "waitRetraceStart(0, 0)",
        "presentFrame(0, 0)",
        "disableInterrupts(0, 0)",
        "enableInterrupts(0, 0)",
        // iteration 2, in which ESC arrives
        "waitRetraceStart(0, 0)",
        "presentFrame(0, 0)",
        "disableInterrupts(0, 0)",
        "enableInterrupts(0, 0)",
        // shutdown
        "setTimerDivisor(54, 0)",
        "disableInterrupts(0, 0)",
        "writeVector(8, 0)",
        "writeVector(9, 0)",
        "enableInterrupts(0, 0)",
        "setVideoMode(3, 0)",
        "freeBlock(3, 0)",
        "freeBlock(2, 0)",
        "freeBlock(1, 0)",
        "printText(0, 0)",
        "terminateProgram(0, 0)",
    };
    EXPECT_EQ(names(run.mainFlow()), expected);
    EXPECT_TRUE(run.machine->terminated());
}

TEST(ProgramLifecycle, BlocksAreFreedInOrderBeforeTheClosingText) {
    ProgramRun run;
    std::vector<uint8_t*> allocated;
    std::size_t blocksAtPrint = 99;
    run.machine->onOperation = [&](RecordingMachine& m, const OperationRecord& r) {
        if (r.op == Operation::printText)
            blocksAtPrint = m.pc().blocksInUse();
    };
    run.keysAt(Operation::waitRetraceStart, 0, {scanCodeEscape});
    run.run();
    EXPECT_EQ(blocksAtPrint, 0u);
    EXPECT_EQ(run.machine->pc().blocksInUse(), 0u);
    EXPECT_EQ(run.state->backBuffer, nullptr);
}

TEST(ProgramLifecycle, FirstPresentedFrameIsSolidColourTwo) {
    ProgramRun run;
    run.keysAt(Operation::waitRetraceStart, 2, {scanCodeEscape});
    run.run();
    const auto& frames = run.machine->presentedFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(std::all_of(frames[0].begin(), frames[0].end(), [](uint8_t b) { return b == 2; }));
    EXPECT_EQ(run.machine->displayPalette()[6], 13); // entry 2 loaded: (13, 6, 3)
}

TEST(ProgramLifecycle, DisplayEndsInTextModeWithTheClosingTextOnACleanScreen) {
    ProgramRun run;
    run.keysAt(Operation::waitRetraceStart, 0, {scanCodeEscape});
    run.run();
    EXPECT_EQ(run.machine->videoMode(), videoModeText);
    const std::string text(reinterpret_cast<const char*>(closingText));
    EXPECT_EQ(run.machine->console(), text.substr(0, text.find('$')));
}

struct QuitCase {
    const char* name;
    std::vector<uint8_t> codes;
    bool quits;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
};

class QuitKey : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitKey, OnlyAnEscPressEndsTheLoop) {
    // The codes arrive in iteration 3; a later ESC (iteration 8) ends any run that went on.
    ProgramRun run;
    run.keysAt(Operation::waitRetraceStart, 2, GetParam().codes);
    run.keysAt(Operation::waitRetraceStart, 7, {scanCodeEscape});
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count(Operation::waitRetraceStart), GetParam().quits ? 3u : 8u);
    EXPECT_EQ(run.count(Operation::printText), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, QuitKey,
    ::testing::Values(QuitCase{"EscPress", {0x01}, true},
                      QuitCase{"EscHeldDown", {0x01, 0x01, 0x01, 0x01}, true},
                      QuitCase{"EscPressAndRelease", {0x01, 0x81}, true},
                      QuitCase{"EscReleaseAlone", {0x81}, false},
                      QuitCase{"OtherKeys", {0x1E, 0x9E, 0x39, 0xB9, 0x1C, 0x9C}, false},
                      QuitCase{"ExtendedKeys", {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x1C}, false},
                      QuitCase{"UnknownCodes", {0x00, 0x7F, 0xFF, 0xE1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramLifecycle, EscDuringStartUpIsForgotten) {
    ProgramRun run;
    run.keysAt(Operation::allocateBlock, 1, {scanCodeEscape}); // while the step table is built
    run.keysAt(Operation::waitRetraceStart, 4, {scanCodeEscape});
    run.run();
    EXPECT_EQ(run.count(Operation::waitRetraceStart), 5u);
}

TEST(ProgramLifecycle, FrameOfTheQuittingIterationIsNeverPresented) {
    RecordingMachine::Options options;
    options.ticksPerRetrace = 1;
    ProgramRun run(options);
    run.keysAt(Operation::waitRetraceStart, 3, {scanCodeEscape});
    run.run();
    // Four iterations drew four frames; only the three drawn before the last were shown, each
    // one iteration after it was drawn.
    EXPECT_EQ(run.count(Operation::waitRetraceStart), 4u);
    EXPECT_EQ(run.machine->presentedFrames().size(), 4u);
    EXPECT_EQ(run.count(Operation::disableInterrupts), 4u + 2u); // 4 snapshots, install, remove
}

TEST(ProgramLifecycle, FailedAllocationGivesTheMachineBackAndStatusOne) {
    RecordingMachine::Options options;
    options.memoryParagraphs = 12800 + 4480 + 4000; // no room for the step table
    ProgramRun run(options);
    run.run();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.machine->pc().blocksInUse(), 0u);
    EXPECT_EQ(run.machine->pc().readVector(timerVector),
              run.machine->pc().powerOnVector(timerVector));
    EXPECT_EQ(run.machine->pc().timerDivisor(), 65536u);
    EXPECT_EQ(run.count(Operation::setVideoMode), 0u);
    EXPECT_EQ(run.count(Operation::printText), 0u);
    EXPECT_TRUE(run.machine->terminated());
}

TEST(ProgramLifecycle, MachineIsGivenBackAsTheSystemHadIt) {
    RecordingMachine::Options options;
    options.ticksPerRetrace = 3;
    ProgramRun run(options);
    // Keys and ticks before the program starts belong to the system.
    run.machine->raiseTicks(5);
    run.machine->queueScanCodes({0x1E, 0x9E});
    run.keysAt(Operation::waitRetraceStart, 2, {0x30, 0xB0, 0x2E});
    run.keysAt(Operation::waitRetraceStart, 5, {scanCodeEscape, 0x81});
    run.run();

    const PcModel& pc = run.machine->pc();
    EXPECT_EQ(pc.readVector(timerVector), pc.powerOnVector(timerVector));
    EXPECT_EQ(pc.readVector(keyboardVector), pc.powerOnVector(keyboardVector));
    EXPECT_EQ(pc.timerDivisor(), 65536u);
    EXPECT_EQ(pc.timerCommand(), timerCommandSquareWave);
    // The system's clock had the five ticks before the start and, of the program's ticks, one
    // for every 65,536 counts; only the key typed before the start reached its keyboard buffer.
    const uint64_t passedOn = pc.programTimerTicks() * timerDivisorRun / 65536;
    EXPECT_GT(passedOn, 0u);
    EXPECT_EQ(pc.timerTicksPassedOn(), passedOn);
    EXPECT_EQ(pc.timeOfDayTicks(), 5u + passedOn);
    EXPECT_EQ(pc.keyboardBuffer(), std::vector<uint8_t>{0x1E});
    // After the exit the system's handlers are in force again.
    run.machine->raiseTicks(2);
    EXPECT_EQ(pc.timeOfDayTicks(), 7u + passedOn);
}

TEST(AnimationClock, AnglesTurnAndWrapWithEveryTick) {
    RecordingMachine machine;
    auto state = std::make_unique<ProgramState>();
    state->machine = &machine;
    installHandlers(*state);
    const AnimationState& a = state->animation;
    EXPECT_EQ(machine.pc().timerDivisor(), timerDivisorRun);

    bool angleBEverOdd = false;
    for (int tick = 1; tick <= 1030; ++tick) {
        const uint16_t previousA = a.angleA;
        const uint16_t previousB = a.angleB;
        machine.raiseTicks(1);
        angleBEverOdd |= (a.angleB % 2) != 0;
        ASSERT_EQ(a.angleA, tick % 512);
        ASSERT_EQ(a.angleB, (2 * tick) % 512);
        ASSERT_EQ(a.angleC, 0);
        if (previousA == 511) {
            EXPECT_EQ(a.angleA, 0);
        }
        if (previousB == 510) {
            EXPECT_EQ(a.angleB, 0);
        }
    }
    EXPECT_FALSE(angleBEverOdd);
    removeHandlers(*state);
}

TEST(AnimationClock, NoTickFallsInsideTheSnapshotWindow) {
    RecordingMachine machine;
    auto state = std::make_unique<ProgramState>();
    state->machine = &machine;
    installHandlers(*state);
    machine.disableInterrupts();
    machine.raiseTicks(3); // held off by the closed window
    EXPECT_EQ(state->animation.angleA, 0);
    machine.enableInterrupts(); // taken as soon as it opens
    EXPECT_EQ(state->animation.angleA, 3);
    removeHandlers(*state);
}

TEST(ClosingText, HasElevenCrLfLinesInThreeGroupsEndedByOneDollar) {
    std::string text(reinterpret_cast<const char*>(closingText));
    ASSERT_EQ(std::count(text.begin(), text.end(), '$'), 1);
    ASSERT_EQ(text.back(), '$');
    text.pop_back();
    ASSERT_GE(text.size(), 2u);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 11u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        EXPECT_LE(line.size(), 80u);
    }
    const std::string bullet = "\xFE ";
    EXPECT_EQ(lines[0].substr(0, 2), bullet);
    for (int i : {1, 2})
        EXPECT_TRUE(lines[i].substr(0, 2) == "  " && lines[i][2] != ' ') << lines[i];
    EXPECT_EQ(lines[3], "");
    for (int i : {4, 5, 6})
        EXPECT_EQ(lines[i].substr(0, 2), bullet);
    EXPECT_EQ(lines[7], "");
    for (int i : {8, 9, 10})
        EXPECT_TRUE(lines[i].substr(0, 10) == std::string(10, ' ') && lines[i][10] != ' ')
            << lines[i];
    EXPECT_EQ(std::count(text.begin(), text.end(), '\xFE'), 4);
}

} // namespace
} // namespace copperstar

// Behaviours of the whole program that only a run through runProgram shows.
namespace copperstar {
namespace {

// Which of the three blocks the system still holds: back buffer, background, step table.
std::string heldBlocks(const RecordingMachine& m, const ProgramState& s) {
    std::string out;
    out += m.pc().ownsBlock(s.backBuffer) ? 'B' : '-';
    out += m.pc().ownsBlock(s.backgroundBuffer) ? 'G' : '-';
    out += m.pc().ownsBlock(reinterpret_cast<const uint8_t*>(s.stepTable)) ? 'S' : '-';
    return out;
}

TEST(ProgramRelease, BlocksGoBackBufferFirstThenBackgroundThenStepTable) {
    ProgramRun run;
    std::vector<std::string> held; // at the entry of every freeBlock, and at the closing text
    ProgramState* state = run.state.get();
    run.machine->onOperation = [&](RecordingMachine& m, const OperationRecord& r) {
        if (!r.fromInterrupt && (r.op == Operation::freeBlock || r.op == Operation::printText))
            held.push_back(heldBlocks(m, *state));
    };
    run.keysAt(Operation::waitRetraceStart, 0, {scanCodeEscape});
    run.run();
    EXPECT_EQ(held, (std::vector<std::string>{"BGS", "-GS", "--S", "---"}));
}

TEST(ProgramStartUp, PaletteIsMergedBeforeItIsLoaded) {
    ProgramRun run;
    run.keysAt(Operation::waitRetraceStart, 0, {scanCodeEscape});
    run.run();
    // The title picture's colours 0-31 (behind its 10-byte header) become entries 32-63.
    const Palette& loaded = run.machine->displayPalette();
    const uint8_t* title = titlePictureBlock.data() + 10;
    EXPECT_TRUE(std::equal(loaded.begin() + 96, loaded.begin() + 192, title));
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 96, paletteBlock.begin()));
    EXPECT_TRUE(std::equal(loaded.begin() + 192, loaded.end(), paletteBlock.begin() + 192));
}

TEST(ProgramFrames, EachPresentedFrameIsThePreviousIterationsAnglesOverTheBackground) {
    // Three ticks a retrace: iteration k draws the state after 3(k+1) ticks, and iteration
    // k+1 presents it. Ticks raised during start-up (5, at the mode set) count too: they are
    // not forgotten before the loop.
    RecordingMachine::Options options;
    options.ticksPerRetrace = 3;
    ProgramRun run(options);
    run.machine->onOperation = [](RecordingMachine& m, const OperationRecord& r) {
        if (r.op == Operation::setVideoMode && r.first == videoModeGraphics)
            m.pc().raiseTimerTicks(5);
    };
    run.keysAt(Operation::waitRetraceStart, 5, {scanCodeEscape});
    run.run();
    const auto& frames = run.machine->presentedFrames();
    ASSERT_EQ(frames.size(), 6u);
    auto headless = startHeadless();
    ASSERT_NE(headless, nullptr);
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        const uint8_t* expected = renderTickFrame(*headless, uint32_t(5 + 3 * (k + 1)));
        EXPECT_TRUE(std::equal(frames[k + 1].begin(), frames[k + 1].end(), expected))
            << "frame presented in iteration " << k + 1;
    }
}

TEST(ProgramHandlers, KeyboardReadsAcknowledgesSetsTheFlagThenEndsTheInterrupt) {
    ProgramRun run;
    ProgramState* state = run.state.get();
    std::vector<std::string> seen; // the handlers' operations, with the quit flag at each
    run.machine->onOperation = [&](RecordingMachine&, const OperationRecord& r) {
        if (r.fromInterrupt)
            seen.push_back(describe(r) + " quit=" +
                           std::to_string(state->quitRequested.load(std::memory_order_relaxed)));
    };
    run.keysAt(Operation::presentFrame, 1, {scanCodeEscape});
    run.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"readScanCode(1, 0) [irq] quit=0",
                                              "acknowledgeKey(0, 0) [irq] quit=0",
                                              "endOfInterrupt(0, 0) [irq] quit=1"}));
}

TEST(ProgramHandlers, TimerTurnsTheAnglesThenEndsTheInterrupt) {
    // The handler is entered the way the PC model enters it: the line in service, the flag clear.
    RecordingMachine machine;
    ProgramState state;
    state.machine = &machine;
    std::vector<std::string> seen;
    machine.onOperation = [&](RecordingMachine&, const OperationRecord& r) {
        seen.push_back(describe(r) + " angleA=" + std::to_string(state.animation.angleA));
    };
    machine.pc().writeVector(timerVector, {&timerHandler, &state});
    machine.raiseTicks(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"endOfInterrupt(0, 0) [irq] angleA=1",
                                              "endOfInterrupt(0, 0) [irq] angleA=2"}));
    EXPECT_EQ(machine.pc().deliveredTimerTicks(), 2u); // the second came after the first's end
}

TEST(ProgramShutdown, TicksAtTheStandardRateBeforeTheVectorsAreRestoredReachTheProgram) {
    ProgramRun run;
    run.machine->onOperation = [](RecordingMachine& m, const OperationRecord& r) {
        // Entering the window that restores the vectors, with divisor 0 already written.
        if (r.op == Operation::disableInterrupts && !r.fromInterrupt &&
            m.pc().divisorChanges() == 2)
            m.pc().raiseTimerTicks(4);
    };
    run.keysAt(Operation::waitRetraceStart, 0, {scanCodeEscape});
    run.run();
    EXPECT_EQ(run.machine->pc().timerDivisor(), 65536u);
    EXPECT_EQ(run.state->animation.angleA, 4); // the program's handler took all four
    // and passed each on to the system's clock (at the standard rate, every tick is one of its
    // own).
    EXPECT_EQ(run.machine->pc().timeOfDayTicks(), 4u);
}

struct KeyMoment {
    const char* name;
    Operation op;
    int occurrence; // of op in the main flow, counted from 0
    std::size_t iterations;
    friend void PrintTo(const KeyMoment& c, std::ostream* os) { *os << c.name; }
};

class EscAtAnOperation : public ::testing::TestWithParam<KeyMoment> {};

// A key reaches the program at the next operation. Before the quit flag is cleared (the mode
// set, where the desktop host probes the display's vsync; the palette load) an ESC is cleared
// with it; one during drawing (the angles' snapshot window) ends the loop with that iteration.
TEST_P(EscAtAnOperation, EndsTheLoopOnlyAfterTheFlagIsCleared) {
    ProgramRun run;
    run.keysAt(GetParam().op, GetParam().occurrence, {scanCodeEscape});
    run.keysAt(Operation::waitRetraceStart, 6, {scanCodeEscape});
    run.run();
    EXPECT_EQ(run.count(Operation::waitRetraceStart), GetParam().iterations);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EscAtAnOperation,
    ::testing::Values(KeyMoment{"ModeSet", Operation::setVideoMode, 0, 7},
                      KeyMoment{"PaletteLoad", Operation::loadPalette, 0, 7},
                      KeyMoment{"SnapshotOfIteration3", Operation::disableInterrupts, 1 + 2, 3},
                      KeyMoment{"PresentOfIteration2", Operation::presentFrame, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A host's side of the keys: events reach the host while it does its own work inside an
// operation (the desktop probes the display's vsync while the mode is set, shows a frame, waits
// for the retrace) and go to the keyboard controller through takeKeys at the next safe point.
class ArrivingKeysHost final : public PcMachine {
  public:
    enum class During : uint8_t { modeSet, showFrame, retraceWait };
    struct Arrival {
        During during;
        int occurrence; // 0-based, of that kind of host work
    };

    explicit ArrivingKeysHost(std::vector<Arrival> escapes) : arrivals(std::move(escapes)) {}
    int retraces = 0;

  private:
    void arrive(During during, int& seen) {
        for (const Arrival& a : arrivals)
            if (a.during == during && a.occurrence == seen)
                ++waiting;
        ++seen;
    }
    void takeKeys() override {
        for (; waiting > 0; --waiting)
            pc().pressScanCode(scanCodeEscape);
    }
    void showMode(uint8_t mode) override {
        if (mode == videoModeGraphics)
            arrive(During::modeSet, modeSets);
    }
    void showFrame(const uint8_t*) override { arrive(During::showFrame, frames); }
    void waitForRetrace() override {
        arrive(During::retraceWait, retraces);
        if (retraces > 40) // no run may hang
            ++waiting;
    }

    std::vector<Arrival> arrivals;
    int waiting = 0;
    int modeSets = 0;
    int frames = 0;
};

struct HostKeyMoment {
    const char* name;
    std::vector<ArrivingKeysHost::Arrival> escapes;
    int iterations;
    friend void PrintTo(const HostKeyMoment& c, std::ostream* os) { *os << c.name; }
};

class HostKeysAtTheNextSafePoint : public ::testing::TestWithParam<HostKeyMoment> {};

// An ESC that reaches the host during the mode set is cleared with the quit flag; one that
// arrives while a frame is shown ends the loop at the end of that same iteration, not a frame
// later.
TEST_P(HostKeysAtTheNextSafePoint, EndTheLoopInTheIterationTheyArriveIn) {
    ArrivingKeysHost host(GetParam().escapes);
    auto state = std::make_unique<ProgramState>();
    ASSERT_EQ(runProgram(host, *state), 0);
    EXPECT_EQ(host.retraces, GetParam().iterations);
}

using During = ArrivingKeysHost::During;
INSTANTIATE_TEST_SUITE_P(
    Moments, HostKeysAtTheNextSafePoint,
    ::testing::Values(
        HostKeyMoment{"DuringTheModeSet", {{During::modeSet, 0}, {During::retraceWait, 4}}, 5},
        HostKeyMoment{"WhileFrame3IsShown", {{During::showFrame, 2}}, 3},
        HostKeyMoment{"DuringRetraceWait2", {{During::retraceWait, 1}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFrames, TheMeshsReservedWordsChangeNothingDrawn) {
    std::vector<uint8_t> changed(objectMeshBlock.begin(), objectMeshBlock.end());
    const ObjectMesh builtIn = builtInMesh();
    const std::size_t faces = 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(builtIn);
    for (std::size_t j = 0; j < faceCount(builtIn); ++j) {
        uint8_t* face = changed.data() + faces + meshFaceBytes * j;
        face[4] = uint8_t(0xA5 ^ j); // reservedA
        face[5] = 0xFF;
        face[12] = uint8_t(j); // reservedB
        face[13] = 0x80;
    }
    ASSERT_NE(meshFace({changed.data()}, 3).reservedA, meshFace(builtIn, 3).reservedA);
    auto run = startHeadless();
    ASSERT_NE(run, nullptr);
    std::vector<uint8_t> other(frameBufferBytes);
    for (uint32_t tick : {0u, 77u, 200u, 311u, 450u}) {
        const uint8_t* expected = renderTickFrame(*run, tick);
        std::memcpy(other.data(), run->state.backgroundBuffer, frameBufferBytes);
        renderFrame(run->state, {changed.data()}, other.data());
        EXPECT_TRUE(std::equal(other.begin(), other.end(), expected)) << "tick " << tick;
    }
}

} // namespace
} // namespace copperstar
