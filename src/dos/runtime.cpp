// The little runtime the compiled program needs on DOS: block moves by double words, 64-bit
// division, the C++ ABI's last-resort routines and the one formatted message the program can
// print.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dos/block_moves.h"
#include "dos/pc.h"

using std::size_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
    copperstar::dos::copyBlock(target, source, count);
    return target;
}

void* memset(void* target, int value, size_t count) {
    copperstar::dos::fillBlock(target, uint8_t(value), count);
    return target;
}

// Shift-and-subtract division: the 64-bit operations here compile to 32-bit instructions.
static uint64_t divideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    if (divisor != 0) {
        for (int bit = 63; bit >= 0; --bit) {
            rest = (rest << 1) | ((dividend >> bit) & 1);
            if (rest >= divisor) {
                rest -= divisor;
                quotient |= uint64_t(1) << bit;
            }
        }
    }
    if (remainder != nullptr)
        *remainder = rest;
    return quotient;
}

static uint64_t magnitude(int64_t value) {
    return value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
}

uint64_t __udivdi3(uint64_t a, uint64_t b) {
    return divideUnsigned(a, b, nullptr);
}

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t rest;
    divideUnsigned(a, b, &rest);
    return rest;
}

int64_t __divdi3(int64_t a, int64_t b) {
    const uint64_t quotient = divideUnsigned(magnitude(a), magnitude(b), nullptr);
    return (a < 0) != (b < 0) ? int64_t(uint64_t(0) - quotient) : int64_t(quotient);
}

int64_t __moddi3(int64_t a, int64_t b) {
    uint64_t rest;
    divideUnsigned(magnitude(a), magnitude(b), &rest);
    return a < 0 ? int64_t(uint64_t(0) - rest) : int64_t(rest);
}

void __cxa_pure_virtual() {}

// Messages for standard error go to DOS handle 2, so that redirecting standard output does
// not hide them: %s, %u, %d and %%, with each '\n' written as CR LF. The stream is not looked
// at.
FILE* stderr = nullptr;

int fprintf(FILE*, const char* format, ...) {
    constexpr size_t capacity = 256;
    uint8_t text[capacity];
    size_t length = 0;
    auto put = [&](char c) {
        if (length < capacity - 1)
            text[length++] = uint8_t(c);
    };
    auto putNumber = [&](uint32_t value) {
        uint8_t digits[10];
        const int count = copperstar::dos::writeDecimal(value, digits);
        for (int i = 0; i < count; ++i)
            put(char(digits[i]));
    };
    va_list arguments;
    va_start(arguments, format);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '\n') {
            put('\r');
            put('\n');
        } else if (*p != '%') {
            put(*p);
        } else if (p[1] == 's') {
            for (const char* s = va_arg(arguments, const char*); *s != '\0'; ++s)
                put(*s);
            ++p;
        } else if (p[1] == 'u') {
            putNumber(va_arg(arguments, unsigned));
            ++p;
        } else if (p[1] == 'd') {
            const int value = va_arg(arguments, int);
            if (value < 0)
                put('-');
            putNumber(value < 0 ? 0u - unsigned(value) : unsigned(value));
            ++p;
        } else if (p[1] == '%') {
            put('%');
            ++p;
        }
    }
    va_end(arguments);
    copperstar::dos::writeToHandle(2, text, std::uint16_t(length));
    return int(length);
}

// Constructors of objects with static storage, in link order.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

void dosRunConstructors() {
    for (auto constructor = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
}

} // extern "C"

// Nothing is ever deleted; the deleting destructors of the machine classes still name these.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
