// Build-time packer of the layout that unpackRuns (src/data/packed_runs.h) reads: a run of 3 to
// 128 equal bytes becomes a control byte and the byte; everything else goes out as stretches of
// at most 128 literal bytes (a pair of equal bytes stays inside a stretch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace copperstar {

inline std::vector<uint8_t> packRuns(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> out;
    auto runAt = [&](std::size_t i) {
        std::size_t n = 1;
        while (i + n < size && n < 128 && data[i + n] == data[i])
            ++n;
        return n;
    };
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = runAt(i);
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        std::size_t end = i;
        while (end < size && end - i < 128 && runAt(end) < 3)
            ++end;
        out.push_back(uint8_t(end - i - 1));
        out.insert(out.end(), data + i, data + end);
        i = end;
    }
    return out;
}

} // namespace copperstar
