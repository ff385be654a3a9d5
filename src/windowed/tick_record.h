// The ticks that the frames shown in a window name, as the windowed hosts' opt-in reports
// (COPPERSTAR_REPORT) give them. The frame loop shows one frame at each retrace, drawn from the
// ticks the timer had given the program: a frame that names the same tick as the one before
// repeats it, one that names a later tick than the next skips those between. The machine's
// retrace runs at the VGA's 70.086 Hz and its timer at 70.0018 Hz, so the frames gain one tick
// every 11.9 s as on a PC; anything beyond that is the host's pacing. The first irregularities
// are kept with their time after the first frame, so that a measurement can leave out the start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace copperstar {

struct TickRecord {
    struct Irregular {
        int64_t atNs;   // after the first frame
        int64_t missed; // -1: the tick repeated; else the ticks skipped
    };
    uint64_t frames = 0;
    uint64_t firstTick = 0;
    uint64_t lastTick = 0;
    int64_t firstFrameNs = 0;
    uint64_t repeatedTicks = 0;
    uint64_t skippedTicks = 0;
    std::array<Irregular, 64> irregular{};
    std::size_t irregularCount = 0;
};

// A frame of the ring, naming tick, has gone to the window at nowNs.
void noteTickShown(TickRecord& record, uint64_t tick, int64_t nowNs);

// The record as lines of the report: "shown_frames N", "first_tick", "last_tick",
// "repeated_ticks", "skipped_ticks", then "repeated_at_ms T" and "skipped_at_ms T N" for those
// kept.
void writeTickRecord(std::FILE* file, const TickRecord& record);

} // namespace copperstar
