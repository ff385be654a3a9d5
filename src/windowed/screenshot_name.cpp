// The screenshot key's file names.
#include "windowed/screenshot_name.h"

#include "windowed/quoting.h"

namespace copperstar {

// Built by appending: GCC 12's -Wrestrict takes an operator+ on a temporary here for an
// overlapping copy (a false positive of its standard library in Release builds).
std::string screenshotFileName(uint64_t tick, int suffix) {
    std::string name = "copperstar-tick-";
    name += std::to_string(tick);
    if (suffix > 1) {
        name += '-';
        name += std::to_string(suffix);
    }
    name += ".png";
    return name;
}

std::string screenshotPath(const std::string& folder, uint64_t tick, int suffix) {
    std::string path;
    if (!folder.empty() && folder != ".") {
        path = folder;
        if (path.back() != '/' && path.back() != pathSeparator())
            path += pathSeparator();
    }
    path += screenshotFileName(tick, suffix);
    return path;
}

} // namespace copperstar
