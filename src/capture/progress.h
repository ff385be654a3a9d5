// The progress of a long movie on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace copperstar::capture {

// "frame 120/512" on standard error, updated in place, for runs that take more than a second
// when standard error is a terminal; cleared at the end.
struct Progress {
    using Clock = std::chrono::steady_clock;
    bool wanted = false;
    uint64_t total = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown{};
    std::size_t shownWidth = 0;

    void update(uint64_t done) {
        if (!wanted)
            return;
        const Clock::time_point now = Clock::now();
        if (now - start < std::chrono::seconds(1) ||
            now - lastShown < std::chrono::milliseconds(100))
            return;
        lastShown = now;
        char line[96];
        const int width = std::snprintf(line, sizeof line, "\rcopperstar-capture: frame %llu/%llu",
                                        static_cast<unsigned long long>(done),
                                        static_cast<unsigned long long>(total));
        shownWidth = std::size_t(width) - 1;
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
    void clear() {
        if (shownWidth == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", int(shownWidth), "");
        std::fflush(stderr);
        shownWidth = 0;
    }
};

} // namespace copperstar::capture
