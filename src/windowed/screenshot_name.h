// The names of the screenshot key's files, for every windowed host: copperstar-tick-N.png for
// the frame of timer tick N, then -2, -3, ... where a name is taken. Writing the file (never
// over an existing one) is the host's.
#pragma once

#include <cstdint>
#include <string>

namespace copperstar {

// The highest suffix tried before giving up on a tick's name.
constexpr int maxScreenshotSuffix = 9999;

// copperstar-tick-N.png for suffix 1, copperstar-tick-N-S.png for S of 2 or more.
std::string screenshotFileName(uint64_t tick, int suffix);

// The name inside folder ("" or "." for the current one: the bare name; otherwise folder, the
// path style's separator (quoting.h) and the name, a folder ending in '/' or that separator not
// given a second one).
std::string screenshotPath(const std::string& folder, uint64_t tick, int suffix);

} // namespace copperstar
