// The capture tool without FFmpeg's and libwebp's libraries: a video or an animation is made by
// the tool's video part, a program of its own (the whole tool with those libraries), which this
// one becomes with the same arguments. So frames, GIFs, raw movies and assets start without
// loading the video libraries at all.
//
// The video part is found beside the program (in the build folder) or in the private folder
// that the install puts it in (COPPERSTAR_CAPTURE_VIDEO_DIR, relative to the program's folder),
// under the program's own name with "-video" after it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "video_output.h"

namespace copperstar::capture {

namespace {
char** arguments = nullptr;
bool outputWasClosed = false;
} // namespace

void rememberArguments(char** argv, bool standardOutputClosed) {
    arguments = argv;
    outputWasClosed = standardOutputClosed;
}

int runVideoMovie(const Options&) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || arguments == nullptr) {
        std::fprintf(stderr, "copperstar-capture: cannot find the program's own folder: %s\n",
                     std::strerror(length <= 0 ? errno : EINVAL));
        return statusFailed;
    }
    const std::string program(self, std::size_t(length));
    const std::size_t slash = program.rfind('/');
    const std::string folder = program.substr(0, slash + 1);
    const std::string name = program.substr(slash + 1) + "-video";
    const std::string places[] = {folder + name,
                                  folder + COPPERSTAR_CAPTURE_VIDEO_DIR + "/" + name};
    // The video part sees the standard streams as this program was given them.
    if (outputWasClosed)
        close(STDOUT_FILENO);
    for (const std::string& place : places)
        execv(place.c_str(), arguments);
    std::fprintf(stderr,
                 "copperstar-capture: cannot start the video part (%s): %s; it writes videos "
                 "and animations\n",
                 quoted(places[1]).c_str(), std::strerror(errno));
    return statusFailed;
}

} // namespace copperstar::capture
