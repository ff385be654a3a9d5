// Whether a present that says it waits for the display's refresh really does, from the times a
// few presents of a cleared screen return: after the first ones settle, they come one refresh
// apart, steadily. None comes much sooner (a present that does not wait), and all but a missed
// refresh or two are within a tenth of the period (a slow present only looks like a wait).
#pragma once

#include <cstdint>

namespace copperstar {

struct PresentProbe {
    static constexpr int settle = 2; // presents not timed while the display settles
    static constexpr int timed = 6;
    static constexpr int presents = settle + timed;

    int64_t periodNs = 0; // the display's refresh period
    int seen = 0;
    int steady = 0;
    bool tooShort = false;
    int64_t previousNs = 0;
};

// A present returned at nowNs (a steady clock's nanoseconds).
inline void notePresentTime(PresentProbe& probe, int64_t nowNs) {
    if (probe.seen >= PresentProbe::settle) {
        const int64_t interval = nowNs - probe.previousNs;
        const int64_t period = probe.periodNs;
        probe.tooShort = probe.tooShort || interval < period * 6 / 10;
        if (interval >= period * 9 / 10 && interval <= period * 11 / 10)
            ++probe.steady;
    }
    probe.previousNs = nowNs;
    ++probe.seen;
}

inline bool presentsWaitForRefresh(const PresentProbe& probe) {
    return probe.seen >= PresentProbe::presents && !probe.tooShort &&
           probe.steady >= PresentProbe::timed - 2;
}

} // namespace copperstar
