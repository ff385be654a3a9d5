// The intro on DOS: the program on the PC's own machine services, and the switches of its
// command line.
#include <new>

#include "dos/dos_machine.h"
#include "dos/pc.h"
#include "frame/program.h"

extern "C" void dosRunConstructors();

namespace {

using namespace copperstar::dos;

// The program's state is larger than the first 64 KB can spare: it lives past the file, in
// memory DOS gives the program but does not clear, and is reached through a pointer only.
[[gnu::section(".farbss")]] alignas(
    copperstar::ProgramState) unsigned char programStateStorage[sizeof(copperstar::ProgramState)];

const char usageText[] = "COPSTAR [/BENCH]\r\n"
                         "\r\n"
                         "  /BENCH  after ESC, print the frames shown, the retraces waited for\r\n"
                         "          and the average frames a second, by the intro's own timer\r\n"
                         "  /?      show this help\r\n"
                         "\r\n"
                         "Runs the intro; ESC ends it. Switches may start with / or -.\r\n";

// The status of a command line with a switch the program does not know.
constexpr int unknownSwitchStatus = 2;

struct Switches {
    bool help = false;
    bool bench = false;
    const uint8_t* unknown = nullptr; // the first switch or word not known, and its length
    int unknownLength = 0;
};

bool isSeparator(uint8_t c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

// Whether the length bytes at word are name, in any case.
bool wordIs(const uint8_t* word, int length, const char* name) {
    int i = 0;
    for (; i < length && name[i] != '\0'; ++i) {
        uint8_t c = word[i];
        if (c >= 'a' && c <= 'z')
            c = uint8_t(c - 'a' + 'A');
        if (c != uint8_t(name[i]))
            return false;
    }
    return i == length && name[i] == '\0';
}

// The command tail DOS put in the program prefix at 80h: its length, then the text (ended by a
// CR). Switches start with / or - and end at a separator or at the next /, so that both
// "/BENCH /?" and "/BENCH/?" are two.
Switches readSwitches() {
    const uint8_t* tail = pointerAt((uint32_t(dosPrefixSegment) << 4) + 0x80);
    int end = 1 + tail[0];
    if (end > 128)
        end = 128;
    Switches found;
    int at = 1;
    while (at < end && tail[at] != '\r') {
        if (isSeparator(tail[at])) {
            ++at;
            continue;
        }
        const int start = at++;
        while (at < end && tail[at] != '\r' && !isSeparator(tail[at]) && tail[at] != '/')
            ++at;
        const uint8_t* word = tail + start;
        const int length = at - start;
        const bool isSwitch = word[0] == '/' || word[0] == '-';
        if (isSwitch && wordIs(word + 1, length - 1, "?"))
            found.help = true;
        else if (isSwitch && wordIs(word + 1, length - 1, "BENCH"))
            found.bench = true;
        else if (found.unknown == nullptr) {
            found.unknown = word;
            found.unknownLength = length;
        }
    }
    return found;
}

void writeText(uint16_t handle, const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    writeToHandle(handle, reinterpret_cast<const uint8_t*>(text), length);
}

// "copperstar: unknown switch /X (COPSTAR /? lists the switches)" on standard error.
void reportUnknown(const Switches& found) {
    static const char prefix[] = "copperstar: unknown switch ";
    static const char suffix[] = " (COPSTAR /? lists the switches)\r\n";
    uint8_t line[80];
    int length = 0;
    for (const char* p = prefix; *p != '\0'; ++p)
        line[length++] = uint8_t(*p);
    const int shown = found.unknownLength < 20 ? found.unknownLength : 20;
    for (int i = 0; i < shown; ++i)
        line[length++] = found.unknown[i] < ' ' ? '?' : found.unknown[i];
    for (const char* p = suffix; *p != '\0'; ++p)
        line[length++] = uint8_t(*p);
    writeToHandle(2, line, uint16_t(length));
}

// "copperstar: 1234 frames shown, 1235 retraces waited for, 1260 ticks of the intro's
// 70.0018 Hz timer (18.0 s): 68.5 frames a second", from the first frame to the last.
void reportBench(const RunCounts& counts) {
    uint8_t line[160];
    int length = 0;
    auto add = [&](const char* text) {
        while (*text != '\0')
            line[length++] = uint8_t(*text++);
    };
    auto addNumber = [&](uint32_t value) { length += writeDecimal(value, line + length); };
    auto addTenths = [&](uint64_t tenths) {
        addNumber(uint32_t(tenths / 10));
        line[length++] = '.';
        line[length++] = uint8_t('0' + tenths % 10);
    };
    const uint32_t ticks = counts.lastFrameTick - counts.firstFrameTick;
    // A tick is timerDivisorRun / 1,193,180 s.
    constexpr uint64_t hz = copperstar::timerInputHz;
    constexpr uint64_t divisor = copperstar::timerDivisorRun;
    add("copperstar: ");
    addNumber(counts.framesShown);
    add(" frames shown, ");
    addNumber(counts.retracesWaited);
    add(" retraces waited for, ");
    addNumber(ticks);
    add(" ticks of the intro's 70.0018 Hz timer (");
    addTenths((uint64_t(ticks) * divisor * 10 + hz / 2) / hz);
    add(" s): ");
    if (ticks == 0 || counts.framesShown < 2) {
        add("too short to measure\r\n");
    } else {
        const uint64_t intervals = counts.framesShown - 1;
        addTenths((intervals * hz * 10 + ticks * divisor / 2) / (uint64_t(ticks) * divisor));
        add(" frames a second\r\n");
    }
    writeToHandle(1, line, uint16_t(length));
}

#if defined(COPPERSTAR_FRAME_TIMES)
// "frame times: 1200 frames, work most 16800 sum 19000000, present most 640 sum 480000,
// histogram 0 0 ...": the measuring build's figures in timer counts, for bench/dos_frame_times.py.
void reportFrameTimes(const FrameTimes& times) {
    uint8_t line[16];
    auto add = [&](const char* text) {
        uint16_t length = 0;
        while (text[length] != '\0')
            ++length;
        writeToHandle(1, reinterpret_cast<const uint8_t*>(text), length);
    };
    auto addNumber = [&](uint32_t value) {
        line[0] = ' ';
        writeToHandle(1, line, uint16_t(1 + writeDecimal(value, line + 1)));
    };
    add("frame times:");
    addNumber(times.frames);
    add(" frames, work most");
    addNumber(times.workMost);
    add(" sum");
    addNumber(times.workSum);
    add(", present most");
    addNumber(times.presentMost);
    add(" sum");
    addNumber(times.presentSum);
    add(", histogram");
    for (uint16_t count : times.workHistogram)
        addNumber(count);
    add("\r\n");
}
#endif

} // namespace

// Called by the start-up code, which ends the program with DOS 4Ch and the status returned.
extern "C" int dosMain() {
    const Switches switches = readSwitches();
    if (switches.unknown != nullptr) {
        reportUnknown(switches);
        return unknownSwitchStatus;
    }
    if (switches.help) {
        writeText(1, usageText);
        return 0;
    }
    dosRunConstructors();
    // Through a register: folded into the code as a constant address, the compiler would
    // reach the fields with 16-bit displacements.
    void* storage = programStateStorage;
    asm("" : "+r"(storage));
    auto* state = new (storage) copperstar::ProgramState();
    DosMachine machine;
    const int status = copperstar::runProgram(machine, *state);
    if (status == 0 && switches.bench)
        reportBench(machine.counts());
#if defined(COPPERSTAR_FRAME_TIMES)
    if (status == 0 && switches.bench)
        reportFrameTimes(machine.frameTimes());
#endif
    return status;
}
