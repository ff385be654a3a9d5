// Blocks carried in the program image in a compact form and unpacked at start-up: runs of one
// byte and stretches of literal bytes, in the PackBits layout. A control byte c is followed by
// c + 1 literal bytes when c is 0-127, by one byte repeated 257 - c times when c is 129-255;
// 128 is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

// Unpacks packed[0..packedBytes) into out, writing at most capacity bytes: a run or stretch
// that does not fit, or a stretch cut short by the end of the input, ends the unpacking there.
// Returns the number of bytes written.
std::size_t unpackRuns(const uint8_t* packed, std::size_t packedBytes, uint8_t* out,
                       std::size_t capacity);

} // namespace copperstar
