#include "desktop/screenshot.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "picture/png_file.h"
#include "windowed/screenshot_name.h"

namespace copperstar {

SavedScreenshot saveScreenshot(const std::string& folder, uint64_t tick, const uint8_t* frame,
                               const uint8_t* palette) {
    SavedScreenshot result;
    int fd = -1;
    for (int suffix = 1; suffix <= maxScreenshotSuffix; ++suffix) {
        result.path = screenshotPath(folder, tick, suffix);
        fd = open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    // The capture tool's bytes for the same frame, written whole or not at all.
    const std::vector<uint8_t> png = indexedPng(frame, palette);
    std::size_t done = 0;
    while (done < png.size()) {
        const ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const int writeError = done == png.size() ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = close(fd) == 0;
    if (writeError == 0 && closed) {
        result.saved = true;
        return result;
    }
    result.error = writeError != 0 ? writeError : errno;
    unlink(result.path.c_str());
    return result;
}

} // namespace copperstar
