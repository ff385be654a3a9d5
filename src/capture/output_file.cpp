#include "output_file.h"

#include "platform/console_text.h"

#include <acl/libacl.h>
#include <algorithm>
#include <attr/libattr.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace copperstar::capture {

namespace {

bool standardOutputWasClosed = false;

// Named temporary files that exist right now, for the signal handler. Slots are written with
// every signal blocked, so the handler never sees half a name.
constexpr int pendingSlots = 16;
constexpr int pendingPathBytes = 4096;
char pendingTemps[pendingSlots][pendingPathBytes];

// Every signal whose default action ends the process and that a process may catch.
constexpr int terminatingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

extern "C" void removePendingAndDie(int signalNumber) {
    for (auto& slot : pendingTemps)
        if (slot[0] != '\0')
            unlink(slot);
    // End the way the signal would have ended the process.
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void watchSignals() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigfillset(&action.sa_mask);
    for (int signalNumber : terminatingSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        sigaction(signalNumber, &action, nullptr);
}

// Holds off every catchable signal for a few system calls that must not be split.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

bool notePending(const std::string& path) {
    if (path.size() >= pendingPathBytes)
        return false;
    SignalsHeld held;
    for (auto& slot : pendingTemps)
        if (slot[0] == '\0') {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return true;
        }
    return false;
}

void forgetPending(const std::string& path) {
    SignalsHeld held;
    for (auto& slot : pendingTemps)
        if (path == slot)
            slot[0] = '\0';
}

void noteError(OutputFile& out, int errorNumber) {
    if (out.errorNumber == 0)
        out.errorNumber = errorNumber != 0 ? errorNumber : EIO;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh name for a temporary file: short, so any name up to the limit works beside it.
std::string temporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[8] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        static unsigned counter = 0;
        const unsigned seed = unsigned(getpid()) * 2654435761u + counter++;
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = uint8_t(seed >> (i * 4));
    }
    std::string name = ".copperstar-";
    for (uint8_t r : random)
        name += letters[r % 36];
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const uint8_t* bytes, std::size_t size, int& errorNumber) {
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return false;
        }
        if (done == 0) {
            errorNumber = EIO;
            return false;
        }
        bytes += done;
        size -= std::size_t(done);
    }
    return true;
}

void flushBuffer(OutputFile& out) {
    if (out.used == 0 || out.fd < 0)
        return;
    int error = 0;
    if (out.errorNumber == 0 && !writeAll(out.fd, out.buffer.data(), out.used, error))
        noteError(out, error);
    out.written += out.used;
    out.used = 0;
}

// Every extended attribute of a file, ACLs included, by name.
std::map<std::string, std::string> attributesOf(int fd) {
    std::map<std::string, std::string> found;
    const ssize_t length = flistxattr(fd, nullptr, 0);
    if (length <= 0)
        return found;
    std::string names(std::size_t(length), '\0');
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got < 0)
        return found;
    for (std::size_t at = 0; at < std::size_t(got);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size > 0) {
            value.resize(std::size_t(size));
            const ssize_t read = fgetxattr(fd, name.c_str(), value.data(), value.size());
            value.resize(read > 0 ? std::size_t(read) : 0);
        }
        found[name] = value;
    }
    return found;
}

// The length reserved in the file (without changing its size), so that writing that many
// bytes cannot run out of space; where the file system cannot reserve, a check of its free
// space. 0, or why it cannot take them.
int reserveLength(OutputFile& out, int fd, uint64_t length) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        length > limit.rlim_cur)
        return EFBIG;
    if (length == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        if (errno == ENOSPC || errno == EDQUOT)
            out.spaceNeeded = length;
        return errno;
    }
    struct statvfs system {};
    struct stat info {};
    if (fstatvfs(fd, &system) != 0 || fstat(fd, &info) != 0)
        return 0; // nothing known: try
    const uint64_t free =
        uint64_t(geteuid() == 0 ? system.f_bfree : system.f_bavail) * system.f_frsize +
        uint64_t(info.st_blocks) * 512u;
    if (length > free) {
        out.spaceNeeded = length;
        out.spaceFree = free;
        out.spaceKnown = true;
        return ENOSPC;
    }
    return 0;
}

// A temporary file in the target's folder: unnamed where the file system allows, named
// otherwise.
int openTemporary(OutputFile& out) {
    static const bool namedOnly = std::getenv("COPPERSTAR_CAPTURE_NAMED_TEMP") != nullptr;
    if (!namedOnly) {
        const int fd = openat(out.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.fd = fd;
            out.ownsFd = true;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    watchSignals();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName();
        SignalsHeld held; // the name is noted before a signal can find it made
        const int fd =
            openat(out.folderFd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const std::string path = out.folderPath + "/" + name;
        if (!notePending(path)) {
            close(fd);
            unlinkat(out.folderFd, name.c_str(), 0);
            return EMFILE;
        }
        out.fd = fd;
        out.ownsFd = true;
        out.tempPath = path;
        return 0;
    }
    return EEXIST;
}

void removeTemporary(OutputFile& out) {
    if (out.tempPath.empty())
        return;
    {
        SignalsHeld held;
        unlink(out.tempPath.c_str());
        forgetPending(out.tempPath);
    }
    out.tempPath.clear();
}

void closeTemporary(OutputFile& out) {
    if (out.ownsFd && out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    out.ownsFd = false;
    removeTemporary(out);
}

// The temporary file carries the target's group, extended attributes and ACL exactly, so
// that replacing the target changes nothing but its contents; false where it cannot.
bool carryMetadata(OutputFile& out, const struct stat& info) {
    struct stat temp {};
    if (fstat(out.fd, &temp) != 0)
        return false;
    if (temp.st_gid != info.st_gid && fchown(out.fd, uid_t(-1), info.st_gid) != 0)
        return false;
    if (attr_copy_fd(out.target.c_str(), out.targetFd, "", out.fd, nullptr, nullptr) != 0 &&
        errno != ENOTSUP)
        return false;
    // The ACL (a plain one for a file without, which takes away one the folder gave the
    // temporary file).
    if (acl_t acl = acl_get_fd(out.targetFd); acl != nullptr) {
        const bool set = acl_set_fd(out.fd, acl) == 0;
        acl_free(acl);
        if (!set && errno != ENOTSUP)
            return false;
    }
    if (fchmod(out.fd, out.mode & 0777) != 0)
        return false;
    return attributesOf(out.fd) == attributesOf(out.targetFd);
}

// The target's folder and name, from the open descriptor: the file the kernel opened, wherever
// the links led. false where it cannot be found (no /proc, a file already removed).
bool locate(OutputFile& out, const struct stat& info) {
    std::string real(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(out.targetFd);
    const ssize_t length = readlink(self.c_str(), real.data(), real.size());
    if (length <= 0 || std::size_t(length) >= real.size() || real[0] != '/')
        return false;
    real.resize(std::size_t(length));
    out.target = real;
    out.folderPath = folderOf(real);
    out.name = baseOf(real);
    out.folderFd = open(out.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there {};
    return out.folderFd >= 0 &&
           fstatat(out.folderFd, out.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(there, info);
}

// A name that is not there: a temporary file in its folder, linked in at the end.
int openNewName(OutputFile& out) {
    out.folderPath = folderOf(out.path);
    out.name = baseOf(out.path);
    out.target = out.path;
    out.folderFd = open(out.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out.folderFd < 0)
        return errno;
    out.kind = OutputKind::replace;
    return openTemporary(out);
}

int connectSocket(OutputFile& out) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (out.path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, out.path.c_str(), out.path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    out.fd = fd;
    out.ownsFd = true;
    return 0;
}

// Chooses how to write what the kernel opened (see the table in output_file.h).
int chooseWriting(OutputFile& out, int fd, OutputRequest request) {
    struct stat info {};
    struct stat standardOutput {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    if (!standardOutputWasClosed && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
        sameFile(standardOutput, info)) {
        close(fd); // our own standard output: written to it, as "-" (">>" keeps appending)
        out.fd = STDOUT_FILENO;
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        out.fd = fd;
        out.ownsFd = true;
        return 0;
    }
    out.targetFd = fd;
    out.existed = true;
    out.mode = info.st_mode & 07777;
    out.target = out.path;
    const bool located = locate(out, info);
    if (located && (out.created || (info.st_nlink == 1 && info.st_uid == geteuid()))) {
        out.kind = OutputKind::replace;
        if (openTemporary(out) == 0 && (out.created || carryMetadata(out, info)))
            return 0;
        closeTemporary(out);
    }
    // In place: staged where the bytes can wait, unless the length is known.
    out.kind = OutputKind::inPlace;
    if (request.exactSize) {
        out.fd = out.targetFd; // its length is reserved once the free space is checked
        return 0;
    }
    out.staged = true;
    if (request.inSet)
        return 0; // held in memory
    // Staged away from the target's file system where possible, so that it needs room there
    // only for the new length.
    const char* tmp = std::getenv("TMPDIR");
    int stage =
        open(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (stage < 0 && out.folderFd >= 0)
        stage = openat(out.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (stage >= 0) {
        out.fd = stage;
        out.ownsFd = true;
    } else {
        out.holdAll = true; // nowhere else: in memory
    }
    return 0;
}

int openNamed(OutputFile& out, OutputRequest request) {
    const std::string& path = out.path;
    if (path.back() == '/') {
        // A name ending in "/" is a folder: the kernel says what is there.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        close(fd);
        return EISDIR;
    }
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT)
            return errno;
        return openNewName(out);
    }
    struct stat followed {};
    struct stat standardOutput {};
    if (S_ISLNK(entry.st_mode) && !standardOutputWasClosed && stat(path.c_str(), &followed) == 0 &&
        fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(followed, standardOutput)) {
        out.fd = STDOUT_FILENO; // a link to our own standard output (/dev/stdout): as "-"
        return 0;
    }
    const bool dangling =
        S_ISLNK(entry.st_mode) && stat(path.c_str(), &followed) != 0 && errno == ENOENT;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && stat(path.c_str(), &followed) == 0 && S_ISSOCK(followed.st_mode))
            return connectSocket(out);
        return error;
    }
    out.created = dangling;
    return chooseWriting(out, fd, request);
}

// When the output goes to a regular file and is known to need more than its file system has
// free: ENOSPC with both figures noted.
int checkSpace(OutputFile& out, OutputRequest request) {
    if (request.leastBytes == 0)
        return 0;
    const int fd = out.kind == OutputKind::inPlace ? out.targetFd : out.fd;
    struct stat info {};
    struct statvfs system {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fstatvfs(fd, &system) != 0)
        return 0;
    uint64_t free = uint64_t(geteuid() == 0 ? system.f_bfree : system.f_bavail) * system.f_frsize;
    if (out.kind == OutputKind::inPlace)
        free += uint64_t(info.st_blocks) * 512u; // its own blocks are written again
    if (request.leastBytes <= free)
        return 0;
    out.spaceNeeded = request.leastBytes;
    out.spaceFree = free;
    out.spaceKnown = true;
    return ENOSPC;
}

void closeFds(OutputFile& out) {
    if (out.ownsFd && out.fd >= 0)
        close(out.fd);
    if (out.targetFd >= 0)
        close(out.targetFd);
    if (out.folderFd >= 0)
        close(out.folderFd);
    out.fd = -1;
    out.targetFd = -1;
    out.folderFd = -1;
    out.ownsFd = false;
}

// Gives the unnamed temporary file a name of its own in the target's folder.
int linkTemporary(OutputFile& out, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (linkat(AT_FDCWD, self.c_str(), out.folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    // No /proc: only a privileged process may link by descriptor.
    if (linkat(out.fd, "", out.folderFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

int placeReplacement(OutputFile& out) {
    SignalsHeld held; // no catchable signal between naming the file and renaming it
    std::string from;
    if (out.tempPath.empty()) {
        if (!out.existed)
            return linkTemporary(out, out.name); // EEXIST: someone made it meanwhile
        for (int attempt = 0;; ++attempt) {
            from = temporaryName();
            const int error = linkTemporary(out, from);
            if (error == EEXIST && attempt < 100)
                continue;
            if (error != 0)
                return error;
            break;
        }
    } else {
        from = baseOf(out.tempPath);
    }
    const int folder = out.folderFd;
    int error = 0;
    if (out.inSet && out.existed) {
        // The old file stays under the temporary name until the whole set is in place.
        if (renameat2(folder, from.c_str(), folder, out.name.c_str(), RENAME_EXCHANGE) == 0) {
            out.backupName = from;
        } else if (errno == EINVAL || errno == ENOSYS) {
            const std::string backup = temporaryName();
            const std::string old = "/proc/self/fd/" + std::to_string(out.targetFd);
            if (linkat(AT_FDCWD, old.c_str(), folder, backup.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
                renameat(folder, from.c_str(), folder, out.name.c_str()) != 0)
                error = errno;
            else
                out.backupName = backup;
            if (error != 0)
                unlinkat(folder, backup.c_str(), 0);
        } else {
            error = errno;
        }
    } else if (renameat(folder, from.c_str(), folder, out.name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (out.tempPath.empty())
            unlinkat(folder, from.c_str(), 0);
        return error;
    }
    if (!out.tempPath.empty()) {
        forgetPending(out.tempPath);
        out.tempPath.clear();
    }
    return 0;
}

// Keeps the old bytes of an in-place file, read through a descriptor of its own (the target
// was opened for writing only). A file we may not read cannot be put back.
int keepPrevious(OutputFile& out) {
    out.previous.clear();
    const std::string self = "/proc/self/fd/" + std::to_string(out.targetFd);
    const int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            close(fd);
            out.previousKept = error == 0;
            return error;
        }
        out.previous.insert(out.previous.end(), chunk, chunk + got);
        at += got;
    }
}

// Rewrites the target from the start with bytes, cuts it to their length and stores it.
int rewriteTarget(OutputFile& out, const uint8_t* bytes, std::size_t size) {
    if (lseek(out.targetFd, 0, SEEK_SET) != 0)
        return errno;
    int error = 0;
    if (!writeAll(out.targetFd, bytes, size, error))
        return error;
    return 0;
}

int copyIntoTarget(OutputFile& out) {
    if (out.fd < 0) { // held in memory
        if (const int error = rewriteTarget(out, out.buffer.data(), out.used); error != 0)
            return error;
    } else {
        if (lseek(out.targetFd, 0, SEEK_SET) != 0)
            return errno;
        std::vector<uint8_t> chunk(outputChunkBytes);
        for (off_t at = 0; uint64_t(at) < out.written;) {
            const ssize_t got = pread(out.fd, chunk.data(), chunk.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : EIO;
            int error = 0;
            if (!writeAll(out.targetFd, chunk.data(), std::size_t(got), error))
                return error;
            at += got;
        }
    }
    return 0;
}

// An in-place file's length, storage and mode once the last byte is written.
int endInPlace(OutputFile& out, uint64_t length) {
    if (ftruncate(out.targetFd, off_t(length)) != 0)
        return errno;
    if (fsync(out.targetFd) != 0 && errno != EINVAL)
        return errno;
    // A write by anyone without the privilege clears setuid and setgid: put them back where
    // we may.
    struct stat info {};
    if (fstat(out.targetFd, &info) == 0 && (info.st_mode & 07777) != out.mode &&
        (info.st_uid == geteuid() || geteuid() == 0))
        fchmod(out.targetFd, out.mode);
    return 0;
}

uint64_t heldLength(const OutputFile& out) {
    return out.fd < 0 ? out.used : out.written;
}

} // namespace

void openClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
        if (fd == STDOUT_FILENO)
            standardOutputWasClosed = true;
    }
}

bool openOutput(OutputFile& out, const std::string& path, OutputRequest request) {
    out = OutputFile{};
    out.path = path;
    out.holdAll = request.inSet;
    out.inSet = request.inSet;
    // A file-size limit becomes a write error (EFBIG), not the end of the process.
    signal(SIGXFSZ, SIG_IGN);
    int error = 0;
    if (path.empty()) {
        error = ENOENT;
    } else if (path == "-") {
        out.fd = STDOUT_FILENO;
        error = standardOutputWasClosed ? EBADF : 0;
    } else {
        error = openNamed(out, request);
    }
    if (error == 0 && out.kind == OutputKind::direct && request.binary && isatty(out.fd) == 1) {
        out.refusedTerminal = true;
        error = ENOTTY;
    }
    if (error == 0)
        error = checkSpace(out, request);
    if (error == 0 && out.kind == OutputKind::inPlace && !out.staged)
        error = reserveLength(out, out.targetFd, request.leastBytes);
    if (error != 0) {
        out.errorNumber = error;
        abandonOutput(out);
        return false;
    }
    out.buffer.resize(outputChunkBytes);
    return true;
}

uint8_t* reserveOutput(OutputFile& out, std::size_t size) {
    if (out.used + size > out.buffer.size()) {
        if (out.holdAll)
            out.buffer.resize(std::max(out.buffer.size() * 2, out.used + size));
        else
            flushBuffer(out);
    }
    return out.buffer.data() + out.used;
}

namespace {
constexpr std::size_t directWriteBytes = std::size_t(64) << 10;
} // namespace

void writeOutput(OutputFile& out, const void* bytes, std::size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    // Large pieces (a raw frame is 192,000 bytes) go out from where they are, without a copy.
    if (!out.holdAll && size >= directWriteBytes) {
        flushBuffer(out);
        int error = 0;
        if (out.errorNumber == 0 && !writeAll(out.fd, from, size, error))
            noteError(out, error);
        out.written += size;
        return;
    }
    std::memcpy(reserveOutput(out, size), from, size);
    advanceOutput(out, size);
}

bool prepareOutput(OutputFile& out) {
    if (out.errorNumber != 0)
        return false;
    if (out.kind == OutputKind::replace) {
        out.holdAll = false;
        flushBuffer(out);
        if (out.errorNumber == 0 && fsync(out.fd) != 0 && errno != EINVAL)
            noteError(out, errno);
        // The mode last: a write clears setuid and setgid.
        if (out.errorNumber == 0 && out.existed && !out.created && fchmod(out.fd, out.mode) != 0)
            noteError(out, errno);
    } else if (out.kind == OutputKind::inPlace && out.staged) {
        if (out.fd >= 0) {
            out.holdAll = false;
            flushBuffer(out);
        }
        if (out.errorNumber == 0)
            if (const int error = reserveLength(out, out.targetFd, heldLength(out)); error != 0)
                noteError(out, error);
        if (out.errorNumber == 0 && out.inSet)
            if (const int error = keepPrevious(out); error != 0)
                noteError(out, error);
    }
    return out.errorNumber == 0;
}

bool finishOutput(OutputFile& out) {
    static const char* const failing = std::getenv("COPPERSTAR_CAPTURE_FAIL_PLACING");
    if (failing != nullptr && out.name == failing)
        noteError(out, EIO);
    if (!(out.kind == OutputKind::inPlace && out.staged)) {
        out.holdAll = false;
        flushBuffer(out);
    }
    if (out.errorNumber == 0) {
        int error = 0;
        switch (out.kind) {
        case OutputKind::replace:
            error = placeReplacement(out);
            break;
        case OutputKind::inPlace:
            if (out.staged)
                error = copyIntoTarget(out);
            if (error == 0)
                error = endInPlace(out, out.staged ? heldLength(out) : out.written);
            break;
        case OutputKind::direct:
            break;
        }
        if (error != 0)
            noteError(out, error);
    }
    // A device reports some faults (NFS, a full device) only at the close.
    if (out.kind == OutputKind::direct && out.ownsFd) {
        if (close(out.fd) != 0 && errno != EINTR)
            noteError(out, errno);
        out.ownsFd = false;
        out.fd = -1;
    }
    out.placed = out.errorNumber == 0;
    // A set's in-place file that failed part way gets its old bytes back.
    if (!out.placed && out.inSet && out.kind == OutputKind::inPlace && out.previousKept &&
        rewriteTarget(out, out.previous.data(), out.previous.size()) == 0)
        endInPlace(out, out.previous.size());
    if (out.inSet && out.placed) {
        closeTemporary(out); // the target and its folder stay open for undoing
        return true;
    }
    if (!out.placed && out.created && out.folderFd >= 0)
        unlinkat(out.folderFd, out.name.c_str(), 0);
    closeFds(out);
    removeTemporary(out);
    return out.placed;
}

bool commitOutput(OutputFile& out) {
    prepareOutput(out);
    return finishOutput(out);
}

void abandonOutput(OutputFile& out) {
    if (out.created && out.folderFd >= 0 && out.targetFd >= 0) {
        struct stat opened {};
        struct stat there {};
        if (fstat(out.targetFd, &opened) == 0 &&
            fstatat(out.folderFd, out.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, there))
            unlinkat(out.folderFd, out.name.c_str(), 0);
    }
    closeFds(out);
    removeTemporary(out);
    out.used = 0;
}

void withdrawOutput(OutputFile& out) {
    if (out.placed) {
        SignalsHeld held;
        if (out.kind == OutputKind::replace && out.folderFd >= 0) {
            if (out.created) { // a name the open made (through a link) goes again
                if (!out.backupName.empty())
                    unlinkat(out.folderFd, out.backupName.c_str(), 0);
                unlinkat(out.folderFd, out.name.c_str(), 0);
            } else if (!out.backupName.empty()) {
                renameat(out.folderFd, out.backupName.c_str(), out.folderFd, out.name.c_str());
            } else if (!out.existed) {
                unlinkat(out.folderFd, out.name.c_str(), 0);
            }
        } else if (out.kind == OutputKind::inPlace && out.targetFd >= 0 && out.previousKept) {
            if (rewriteTarget(out, out.previous.data(), out.previous.size()) == 0)
                endInPlace(out, out.previous.size());
        }
    }
    out.backupName.clear();
    out.placed = false;
    closeFds(out);
}

void confirmOutput(OutputFile& out) {
    if (!out.backupName.empty() && out.folderFd >= 0)
        unlinkat(out.folderFd, out.backupName.c_str(), 0);
    out.backupName.clear();
    closeFds(out);
}

void reportOutputError(const OutputFile& out) {
    const std::string shown = out.path == "-" ? "standard output" : escapeForTerminal(out.path);
    if (out.refusedTerminal)
        std::fprintf(stderr,
                     "copperstar-capture: not writing binary data to a terminal (%s); name a "
                     "file with -o or redirect standard output\n",
                     shown.c_str());
    else if (out.spaceKnown)
        std::fprintf(stderr,
                     "copperstar-capture: cannot write %s: %s (it needs %llu bytes, the file "
                     "system has %llu free)\n",
                     shown.c_str(), std::strerror(out.errorNumber),
                     static_cast<unsigned long long>(out.spaceNeeded),
                     static_cast<unsigned long long>(out.spaceFree));
    else if (out.spaceNeeded != 0)
        std::fprintf(stderr, "copperstar-capture: cannot write %s: %s (it needs %llu bytes)\n",
                     shown.c_str(), std::strerror(out.errorNumber),
                     static_cast<unsigned long long>(out.spaceNeeded));
    else
        std::fprintf(stderr, "copperstar-capture: cannot write %s: %s\n", shown.c_str(),
                     std::strerror(out.errorNumber));
}

} // namespace copperstar::capture
