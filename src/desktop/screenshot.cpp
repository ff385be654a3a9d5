/*
 * Claims a free name by creating the file exclusively, then passes the open descriptor to the
 * capture tool's PNG writer and commits it. The caller gets either success or an errno, with the
 * last path tried in both cases.
 */
#include "desktop/screenshot.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "data/frame_buffer.h"
#include "images.h"
#include "native/screenshot_name.h"
#include "output_file.h"

namespace copperstar {

SavedScreenshot saveScreenshot(const std::string& folder, uint64_t tick, const uint8_t* frame,
                               const uint8_t* palette) {
    SavedScreenshot result;
    int fd = -1;
    for (int suffix = 1; suffix <= maxScreenshotSuffix; ++suffix) {
        result.path = screenshotPath(folder, tick, suffix);
        fd = open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name leads to the next suffix. When every suffix is taken, errno is still
        // EEXIST after the loop and becomes the error.
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    // The capture tool's own writer, on the file just made: the same bytes as its frame.
    capture::OutputFile out;
    out.path = result.path;
    out.kind = capture::OutputKind::direct;
    out.fd = fd;
    out.ownsFd = true;
    out.buffer.resize(capture::outputChunkBytes);
    capture::writeIndexedPng(out, {frame, screenWidth, screenHeight},
                             capture::widenPalette(palette));
    if (capture::commitOutput(out)) {
        result.saved = true;
        return result;
    }
    // EIO fills in when the writer recorded no errno, so a failed save never reports error 0.
    result.error = out.errorNumber != 0 ? out.errorNumber : EIO;
    unlink(result.path.c_str());
    return result;
}

} // namespace copperstar
