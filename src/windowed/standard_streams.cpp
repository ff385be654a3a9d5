#include "windowed/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace copperstar {

bool openClosedStandardStreams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        outputClosed = outputClosed || fd == STDOUT_FILENO;
        // Every lower number is open by now, so the lowest free one that this takes is fd.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > 2) // cannot happen while fd is free, but never keep a stray descriptor
            close(opened);
    }
    return outputClosed;
}

} // namespace copperstar
