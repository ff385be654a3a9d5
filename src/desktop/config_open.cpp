// The settings file opened without blocking. A FIFO's open waits for a writer, a device's open
// may wait or act (a tape rewinds, a terminal becomes the controlling one): what is not a
// regular file is found by its status before any open, and the open itself is non-blocking and
// checked again, so a file swapped in between is not read either.
#include "desktop/config_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace copperstar {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "a special file";
}

} // namespace

ConfigText loadConfigTextWithoutBlocking(const std::string& path) {
    ConfigText loaded;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        loaded.error = errno;
        return loaded;
    }
    if (S_ISDIR(status.st_mode)) {
        loaded.error = EISDIR;
        return loaded;
    }
    if (!S_ISREG(status.st_mode)) {
        loaded.notRegular = kindOf(status.st_mode);
        return loaded;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        loaded.error = errno;
        return loaded;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        loaded.error = errno;
        if (S_ISDIR(status.st_mode))
            loaded.error = EISDIR;
        else if (!S_ISREG(status.st_mode))
            loaded.notRegular = kindOf(status.st_mode);
        close(fd);
        return loaded;
    }
    loaded.text.resize(maxConfigBytes + 1);
    std::size_t n = 0;
    while (n < loaded.text.size()) {
        const ssize_t got = read(fd, loaded.text.data() + n, loaded.text.size() - n);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            loaded.error = errno;
            break;
        }
        n += std::size_t(got);
    }
    close(fd);
    loaded.text.resize(loaded.error != 0 ? 0 : n);
    return loaded;
}

} // namespace copperstar
