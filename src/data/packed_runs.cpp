/*
 * Expands run-length packed bytes into a caller's buffer in one forward pass, stopping early
 * rather than overrunning either buffer.
 */
#include "data/packed_runs.h"

namespace copperstar {

std::size_t unpackRuns(const uint8_t* packed, std::size_t packedBytes, uint8_t* out,
                       std::size_t capacity) {
    std::size_t in = 0;
    std::size_t written = 0;
    while (in < packedBytes) {
        const unsigned control = packed[in++];
        if (control < 128) {
            const std::size_t count = control + 1;
            // Neither subtraction can wrap, since in and written never pass their limits; adding
            // count to them instead could overflow.
            if (count > packedBytes - in || count > capacity - written)
                break;
            for (std::size_t i = 0; i < count; ++i)
                out[written + i] = packed[in + i];
            in += count;
            written += count;
        } else if (control > 128) {
            // Control 129 gives 128 copies and 255 gives 2.
            const std::size_t count = 257 - control;
            if (in == packedBytes || count > capacity - written)
                break;
            const uint8_t value = packed[in++];
            for (std::size_t i = 0; i < count; ++i)
                out[written + i] = value;
            written += count;
        }
    }
    return written;
}

} // namespace copperstar
