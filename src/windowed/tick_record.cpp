/*
 * Counts the frames shown in a TickRecord that the caller owns, and prints the result as text.
 * Each frame is compared only with the one noted before it, so the calls must come in the order
 * the frames were shown.
 */
#include "windowed/tick_record.h"

namespace copperstar {

void noteTickShown(TickRecord& record, uint64_t tick, int64_t nowNs) {
    if (record.frames == 0) {
        record.firstTick = tick;
        record.firstFrameNs = nowNs;
    } else if (tick != record.lastTick + 1) {
        // The comparison comes first because the subtraction is unsigned and would wrap for a tick
        // not later than the last. After tick 10, tick 13 gives 2 missed; tick 10 again, or an
        // earlier one, gives -1.
        const int64_t missed = tick <= record.lastTick ? -1 : int64_t(tick - record.lastTick - 1);
        if (missed < 0)
            ++record.repeatedTicks;
        else
            record.skippedTicks += uint64_t(missed);
        // Once the array is full, later irregularities still count in the totals but lose their
        // time.
        if (record.irregularCount < record.irregular.size())
            record.irregular[record.irregularCount++] = {nowNs - record.firstFrameNs, missed};
    }
    record.lastTick = tick;
    ++record.frames;
}

void writeTickRecord(std::FILE* file, const TickRecord& record) {
    std::fprintf(file,
                 "shown_frames %llu\nfirst_tick %llu\nlast_tick %llu\nrepeated_ticks %llu\n"
                 "skipped_ticks %llu\n",
                 static_cast<unsigned long long>(record.frames),
                 static_cast<unsigned long long>(record.firstTick),
                 static_cast<unsigned long long>(record.lastTick),
                 static_cast<unsigned long long>(record.repeatedTicks),
                 static_cast<unsigned long long>(record.skippedTicks));
    for (std::size_t i = 0; i < record.irregularCount; ++i) {
        const TickRecord::Irregular& at = record.irregular[i];
        if (at.missed < 0)
            std::fprintf(file, "repeated_at_ms %lld\n", static_cast<long long>(at.atNs / 1000000));
        else
            std::fprintf(file, "skipped_at_ms %lld %lld\n",
                         static_cast<long long>(at.atNs / 1000000),
                         static_cast<long long>(at.missed));
    }
}

} // namespace copperstar
