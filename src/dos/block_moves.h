// The block moves of the DOS runtime (memcpy, memset): four bytes a move for the whole double
// words, then the one to three bytes left. The same instructions run in 32-bit mode, where a
// host test checks them against byte-by-byte moves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar::dos {

inline void copyBlock(void* target, const void* source, std::size_t count) {
    std::size_t words = count / 4;
    std::size_t rest = count % 4;
    asm volatile("cld\n\t"
                 "rep movsl (%%esi), %%es:(%%edi)\n\t"
                 "mov %[rest], %%ecx\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)"
                 : "+S"(source), "+D"(target), "+c"(words), [rest] "+r"(rest)
                 :
                 : "memory");
}

inline void fillBlock(void* target, std::uint8_t value, std::size_t count) {
    std::size_t words = count / 4;
    std::size_t rest = count % 4;
    asm volatile("cld\n\t"
                 "rep stosl %%eax, %%es:(%%edi)\n\t"
                 "mov %[rest], %%ecx\n\t"
                 "rep stosb %%al, %%es:(%%edi)"
                 : "+D"(target), "+c"(words), [rest] "+r"(rest)
                 : "a"(value * 0x01010101u)
                 : "memory");
}

} // namespace copperstar::dos
