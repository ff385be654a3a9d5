// The screenshot key's file on the desktop: created with O_EXCL, so that a name that exists is
// never written over, and written whole or removed again.
#include "desktop/screenshot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace copperstar {

NewFile createNewFileExclusively(const std::string& path, const std::vector<uint8_t>& bytes) {
    NewFile result;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        result.outcome = errno == EEXIST ? NewFile::Outcome::exists : NewFile::Outcome::failed;
        result.error = std::strerror(errno);
        return result;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const int writeError = done == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = close(fd) == 0;
    if (writeError == 0 && closed) {
        result.outcome = NewFile::Outcome::written;
        return result;
    }
    result.error = std::strerror(writeError != 0 ? writeError : errno);
    unlink(path.c_str());
    return result;
}

} // namespace copperstar
