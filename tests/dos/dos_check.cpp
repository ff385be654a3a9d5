// DOSCHECK.EXE: what the DOS tests compare before and after the intro runs. It prints, one
// per line:
//   VECTOR08 ssss:oooo     the timer vector
//   VECTOR09 ssss:oooo     the keyboard vector
//   LARGEST pppp           the largest free memory block, in paragraphs (hex)
//   KEYS n                 the keys waiting in the BIOS keyboard buffer
//   START ticks seconds hooked
//                          BIOS time of day (0040:006Ch), real-time clock (seconds of the
//                          day) and the ticks a resident DOSCHECK HOOK counted (anything
//                          without one), read together at the start of a real-time-clock second
//   END ticks seconds hooked
//                          the same three real-time-clock seconds later
//   FLAGS hhll             the BIOS keyboard flags 40:18h (hh) and 40:17h (ll), hex
// The timer's rate is (END ticks − START ticks) / 3.
//
//   DOSCHECK LEAVE n       stays resident, printing nothing, so that the largest free block
//                          is n paragraphs (decimal) from then on
//   DOSCHECK HOOK          stays resident, printing nothing, with a handler on INT 1Ch (the
//                          BIOS calls it at each of its timer ticks) that counts its calls in
//                          the dword at 0000:04F0h (the BIOS's area for programs to share)
//   DOSCHECK SCREEN        prints the rows of the text screen that hold anything, each as
//                          SCREEN text (on any display: this program does not check it)
#include <cstdint>

#include "dos/pc.h"

extern "C" {
extern char imageMemoryEnd[];
void dosRemoveFaultHandler();
}

// The INT 1Ch handler of DOSCHECK HOOK: counts, then goes on to the handler before it.
asm(R"(
    .section .text.tickHook, "ax"
    .globl dosCheckTickHook
dosCheckTickHook:
    pushw %ds
    pushw $0
    popw %ds
    incl 0x4f0
    popw %ds
    ljmpw *%cs:dosCheckSavedHook
    .section .data.tickHook, "aw"
    .globl dosCheckSavedHook
dosCheckSavedHook: .long 0
    .text
)");

extern "C" {
void dosCheckTickHook();
extern std::uint32_t dosCheckSavedHook;
}

namespace {

using namespace copperstar::dos;

constexpr std::uint16_t tickHookVector = 0x1c;
constexpr std::uint16_t hookCountAddress = 0x4f0;

constexpr std::uint16_t biosTicksAddress = 0x46c;
constexpr std::uint16_t keyboardBufferHeadAddress = 0x41a; // then the tail
constexpr std::uint16_t keyboardFlagsAddress = 0x417;      // 17h, 18h
constexpr std::uint32_t keyboardBufferBytes = 32;
constexpr int measuredSeconds = 3;

struct Line {
    std::uint8_t text[96];
    int length = 0;

    void add(const char* s) {
        while (*s != '\0')
            text[length++] = std::uint8_t(*s++);
    }
    void addHex(std::uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text[length++] = std::uint8_t("0123456789ABCDEF"[(value >> shift) & 15]);
    }
    void addDecimal(std::uint32_t value) { length += writeDecimal(value, text + length); }
    void print() {
        add("\r\n$");
        printDollarText(text);
        length = 0;
    }
};

std::uint8_t readClock(std::uint8_t reg) {
    outByte(0x70, reg);
    return inByte(0x71);
}

std::uint32_t clockValue(std::uint8_t raw, bool binary) {
    return binary ? raw : std::uint32_t((raw >> 4) * 10 + (raw & 15));
}

// The real-time clock's time of day in seconds, read outside its update cycle.
std::uint32_t clockSeconds() {
    while ((readClock(0x0a) & 0x80) != 0) {
    }
    const bool binary = (readClock(0x0b) & 0x04) != 0;
    const std::uint32_t seconds = clockValue(readClock(0x00), binary);
    const std::uint32_t minutes = clockValue(readClock(0x02), binary);
    const std::uint32_t hours = clockValue(readClock(0x04) & 0x7f, binary);
    return (hours * 60 + minutes) * 60 + seconds;
}

// Waits for the real-time clock's next second, then reads both clocks.
void nextSecond(std::uint32_t& ticks, std::uint32_t& seconds, std::uint32_t& hooked) {
    const std::uint32_t before = clockSeconds();
    do {
        seconds = clockSeconds();
    } while (seconds == before);
    ticks = readLow32(biosTicksAddress);
    hooked = readLow32(hookCountAddress);
}

void printVector(Line& line, const char* name, std::uint8_t vector) {
    const std::uint32_t value = readLow32(std::uint16_t(vector * 4));
    line.add(name);
    line.addHex(value >> 16, 4);
    line.add(":");
    line.addHex(value & 0xffff, 4);
    line.print();
}

void printClocks(Line& line, const char* name, std::uint32_t ticks, std::uint32_t seconds,
                 std::uint32_t hooked) {
    line.add(name);
    line.addDecimal(ticks);
    line.add(" ");
    line.addDecimal(seconds);
    line.add(" ");
    line.addDecimal(hooked);
    line.print();
}

// Whether the command line (in the program prefix at 80h) starts with word; at: after it.
bool commandIs(const char* word, int& at) {
    const std::uint8_t* tail = pointerAt((std::uint32_t(dosPrefixSegment) << 4) + 0x80);
    at = 1;
    const int end = 1 + tail[0];
    while (at < end && tail[at] == ' ')
        ++at;
    for (; *word != '\0'; ++word, ++at)
        if (at >= end || (tail[at] & 0xdf) != *word)
            return false;
    return true;
}

// The rows of the text screen: the monochrome adapter's at B0000h, the colour ones' at B8000h
// (the BIOS's CRT controller port at 40:63h tells which).
void printScreen(Line& line) {
    const bool monochrome = (readLow32(0x463) & 0xffff) == 0x3b4;
    const std::uint8_t* screen = pointerAt(monochrome ? 0xb0000 : 0xb8000);
    for (int row = 0; row < 25; ++row) {
        int width = 80;
        while (width > 0 && (screen[(row * 80 + width - 1) * 2] == ' ' ||
                             screen[(row * 80 + width - 1) * 2] == 0))
            --width;
        if (width == 0)
            continue;
        line.add("SCREEN ");
        for (int column = 0; column < width; ++column) {
            const std::uint8_t c = screen[(row * 80 + column) * 2];
            line.text[line.length++] = c == '$' || c < ' ' ? '?' : c;
        }
        line.print();
    }
}

// The number after "LEAVE" on the command line, or -1.
std::int32_t paragraphsToLeave() {
    int at = 0;
    if (!commandIs("LEAVE", at))
        return -1;
    const std::uint8_t* tail = pointerAt((std::uint32_t(dosPrefixSegment) << 4) + 0x80);
    const int end = 1 + tail[0];
    std::int32_t value = 0;
    for (; at < end; ++at)
        if (tail[at] >= '0' && tail[at] <= '9')
            value = value * 10 + (tail[at] - '0');
    return value;
}

} // namespace

// The checking program changes nothing a fault would have to put back: it ends with status 1.
extern "C" int dosEndAfterFault(std::uint32_t) {
    return 1;
}

extern "C" int dosMain() {
    // Keep only this program's own memory, so that the free memory shows.
    const std::uint32_t imageParagraphs =
        (reinterpret_cast<std::uintptr_t>(imageMemoryEnd) + 15) / 16;
    const std::uint16_t ownParagraphs =
        std::uint16_t(dosImageSegment - dosPrefixSegment + imageParagraphs);
    resizeOwnBlock(ownParagraphs);

    const std::int32_t leave = paragraphsToLeave();
    if (leave >= 0) {
        std::uint16_t largest = 0;
        allocateDosBlock(0xffff, largest);
        const std::uint16_t keep =
            std::uint16_t(ownParagraphs + (largest > leave ? largest - leave : 0));
        dosRemoveFaultHandler(); // it would stay behind in the resident program
        asm volatile("int $0x21" : : "a"(std::uint16_t(0x3100)), "d"(keep) : "memory");
    }

    int at = 0;
    if (commandIs("HOOK", at)) {
        dosRemoveFaultHandler(); // it would stay behind in the resident program
        asm volatile("cli" : : : "memory");
        dosCheckSavedHook = readLow32(tickHookVector * 4);
        writeLow32(hookCountAddress, 0);
        writeLow32(tickHookVector * 4,
                   (std::uint32_t(dosImageSegment) << 16) |
                       std::uint16_t(reinterpret_cast<std::uintptr_t>(&dosCheckTickHook)));
        asm volatile("sti" : : : "memory");
        asm volatile("int $0x21" : : "a"(std::uint16_t(0x3100)), "d"(ownParagraphs) : "memory");
    }

    Line line;
    if (commandIs("SCREEN", at)) {
        printScreen(line);
        return 0;
    }
    printVector(line, "VECTOR08 ", 0x08);
    printVector(line, "VECTOR09 ", 0x09);

    std::uint16_t largest = 0;
    allocateDosBlock(0xffff, largest);
    line.add("LARGEST ");
    line.addHex(largest, 4);
    line.print();

    const std::uint32_t headAndTail = readLow32(keyboardBufferHeadAddress);
    const std::uint32_t waiting =
        ((headAndTail >> 16) - (headAndTail & 0xffff) + keyboardBufferBytes) % keyboardBufferBytes;
    line.add("KEYS ");
    line.addDecimal(waiting / 2);
    line.print();

    std::uint32_t ticks = 0;
    std::uint32_t seconds = 0;
    std::uint32_t hooked = 0;
    nextSecond(ticks, seconds, hooked);
    printClocks(line, "START ", ticks, seconds, hooked);
    for (int i = 0; i < measuredSeconds; ++i)
        nextSecond(ticks, seconds, hooked);
    printClocks(line, "END ", ticks, seconds, hooked);

    // Last, so that a key pressed as the program starts is in them.
    line.add("FLAGS ");
    line.addHex(readLow32(keyboardFlagsAddress), 4);
    line.print();
    return 0;
}
