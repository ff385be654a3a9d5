// The PC as the DOS build reaches it: ports, the first megabyte by linear address, and the
// few DOS calls more than one program here makes.
//
// Memory model: CS, DS, ES and SS all hold the segment the image was loaded at (the image
// base); data are addressed with 32-bit offsets from that base, so a pointer is "linear
// address − image base". The start-up code raises the data segments' limits to 4 GB, so
// offsets beyond 64 KB (and offsets that wrap below the base) reach all of memory.
#pragma once

#include <cstdint>

extern "C" {
// Filled by the start-up code before anything else runs.
extern std::uint16_t dosImageSegment;
extern std::uint16_t dosPrefixSegment;
// Raises the data segments' limits to 4 GB again (keeps every register and the flags).
void dosFlatRealMode();
}

// Appended to every BIOS or DOS call: the call may have left the segment limits at 64 KB.
#define COPPERSTAR_AFTER_SYSTEM_CALL "\n\tcalll dosFlatRealMode"

namespace copperstar::dos {

inline std::uint32_t imageBase() {
    return std::uint32_t(dosImageSegment) << 4;
}

// The pointer at which the program sees a linear address, and back.
inline std::uint8_t* pointerAt(std::uint32_t linear) {
    return reinterpret_cast<std::uint8_t*>(linear - imageBase());
}
inline std::uint32_t linearOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) + imageBase();
}

inline void outByte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
inline std::uint8_t inByte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

// A doubleword at a linear address below 64 KB, through FS = 0: the vector table and the
// BIOS data area, whatever the image base.
inline std::uint32_t readLow32(std::uint16_t linear) {
    std::uint32_t value;
    asm volatile("pushw %%fs\n\t"
                 "xorw %%ax, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movl %%fs:(%%bx), %%eax\n\t"
                 "popw %%fs"
                 : "=&a"(value)
                 : "b"(linear)
                 : "memory");
    return value;
}
inline void writeLow32(std::uint16_t linear, std::uint32_t value) {
    std::uint16_t zero;
    asm volatile("pushw %%fs\n\t"
                 "xorw %w0, %w0\n\t"
                 "movw %w0, %%fs\n\t"
                 "movl %2, %%fs:(%%bx)\n\t"
                 "popw %%fs"
                 : "=&r"(zero)
                 : "b"(linear), "r"(value)
                 : "memory");
}

// A far pointer as the vector table holds it: offset in the low word, segment in the high.
inline std::uint32_t farPointer(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t(segment) << 16) | offset;
}

// Writes value in decimal at out; returns the number of digits (1 to 10).
inline int writeDecimal(std::uint32_t value, std::uint8_t* out) {
    std::uint8_t digits[10];
    int count = 0;
    do {
        digits[count++] = std::uint8_t('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

// DOS 09h: the bytes before the first '$' to standard output. DS:DX must name the text, so
// DS is lent a segment of the text's linear address for the call.
inline void printDollarText(const std::uint8_t* text) {
    const std::uint32_t linear = linearOf(text);
    const std::uint16_t segment = std::uint16_t(linear >> 4);
    std::uint16_t ax = 0x0900;
    asm volatile("pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+a"(ax)
                 : "r"(segment), "d"(std::uint16_t(linear & 15))
                 : "memory");
}

// DOS 40h: count bytes to a file handle (2: standard error, which redirection leaves on the
// console), DS lent as above.
inline void writeToHandle(std::uint16_t handle, const std::uint8_t* bytes, std::uint16_t count) {
    const std::uint32_t linear = linearOf(bytes);
    const std::uint16_t segment = std::uint16_t(linear >> 4);
    std::uint16_t ax = 0x4000;
    asm volatile("pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+a"(ax)
                 : "r"(segment), "d"(std::uint16_t(linear & 15)), "b"(handle), "c"(count)
                 : "cc", "memory");
}

// DOS 4Ah on the program's own block (from its prefix).
inline void resizeOwnBlock(std::uint16_t paragraphs) {
    std::uint16_t ax = 0x4a00;
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+b"(paragraphs), "+a"(ax)
                 : "r"(dosPrefixSegment)
                 : "cc", "memory");
}

// DOS 48h: the segment of a new block of that many paragraphs. On failure false, with the
// size of the largest free block in paragraphs.
inline bool allocateDosBlock(std::uint16_t paragraphs, std::uint16_t& segmentOrLargest) {
    std::uint16_t ax = 0x4800;
    std::uint16_t bx = paragraphs;
    std::uint8_t failed;
    asm volatile("int $0x21\n\t"
                 "setc %2" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+a"(ax), "+b"(bx), "=q"(failed)
                 :
                 : "cc", "memory");
    segmentOrLargest = failed ? bx : ax;
    return failed == 0;
}

} // namespace copperstar::dos
