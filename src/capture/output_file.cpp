#include "output_file.h"

#include "machine/console_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace copperstar::capture {

SignalsHeld::SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
}

SignalsHeld::~SignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

namespace {

bool standardOutputWasClosed = false;
constexpr int writeInPlaceInstead = -1; // placeReplacement: the folder keeps its names

void noteError(OutputFile& out, int errorNumber) { // 0: nothing went wrong
    if (out.errorNumber == 0)
        out.errorNumber = errorNumber;
}

// Whether name in folder is the file open as fd.
bool holds(int folder, const std::string& name, int fd) {
    struct stat there {};
    struct stat opened {};
    return fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd, &opened) == 0 && there.st_dev == opened.st_dev &&
           there.st_ino == opened.st_ino;
}

// Removes name if it is the file open as fd (anything else there is not ours): 0, or why not.
int removeIfHeld(int folder, const std::string& name, int fd) {
    if (!holds(folder, name, fd) || unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

// 0, or why not all of the bytes were written.
int writeAll(int fd, const uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;
        bytes += done;
        size -= std::size_t(done);
    }
    return 0;
}

// Writes to fd while all is well; counted as written either way.
void send(OutputFile& out, const uint8_t* bytes, std::size_t size) {
    if (out.errorNumber == 0)
        noteError(out, writeAll(out.fd, bytes, size));
    out.written += size;
}

void flushBuffer(OutputFile& out) {
    if (out.used == 0 || out.fd < 0)
        return;
    send(out, out.buffer.data(), out.used);
    out.used = 0;
}

// Whether length bytes fit where fd is (its own blocks count as free: they are written again)
// and under the file-size limit; with reserve they are also reserved in the file, its size
// unchanged. 0, or why they cannot.
int makeRoom(OutputFile& out, int fd, uint64_t length, bool reserve) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        length > limit.rlim_cur)
        return EFBIG;
    struct statvfs system {};
    struct stat info {};
    if (length == 0 || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fstatvfs(fd, &system) != 0)
        return 0; // nothing known: try
    out.spaceNeeded = length;
    out.spaceFree = uint64_t(geteuid() == 0 ? system.f_bfree : system.f_bavail) * system.f_frsize +
                    uint64_t(info.st_blocks) * 512u;
    if (length > out.spaceFree)
        return ENOSPC;
    if (!reserve || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) == 0 ||
        errno == EOPNOTSUPP || errno == ENOSYS)
        return 0;
    return errno; // with the length needed (for ENOSPC and EDQUOT)
}

// An unnamed temporary file in folder: the descriptor, or -1 with errno.
int openUnnamed(int folder, mode_t mode) {
    static const bool missing = std::getenv("COPPERSTAR_CAPTURE_NO_TMPFILE") != nullptr;
    errno = EOPNOTSUPP;
    return missing ? -1 : openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// Whether names may change in the folder: neither append-only nor immutable (where it shows).
bool namesMayChange(int folder) {
    struct statx info {};
    return statx(folder, "", AT_EMPTY_PATH, 0, &info) != 0 ||
           (info.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) == 0;
}

// The folder and name that path ends at: the links of the last component followed by hand (at
// most 40, as the kernel does), the folders on the way by the kernel.
int findName(OutputFile& out, std::string link) {
    int folder = AT_FDCWD;
    for (int hops = 0;; ++hops) {
        const std::size_t slash = link.rfind('/');
        const std::string within =
            slash == std::string::npos ? "." : link.substr(0, std::max<std::size_t>(slash, 1));
        const int next = openat(folder, within.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (folder != AT_FDCWD)
            close(folder);
        out.folderFd = folder = next; // -1 when it failed: nothing is left to close
        if (next < 0)
            return error;
        out.name = link.substr(slash + 1); // npos + 1 is 0
        std::string to(4096, '\0');
        const ssize_t length = readlinkat(folder, out.name.c_str(), to.data(), to.size());
        if (length < 0)
            return 0;
        if (hops == 40)
            return ELOOP;
        link.assign(to.data(), std::size_t(length));
    }
}

// What a shell's ">" (an open with O_CREAT) is refused for an existing file and this open was
// not: another owner's file in a sticky folder open to others (fs.protected_regular).
bool refusedInStickyFolder(int folder, const struct stat& file) {
    struct stat info {};
    if (fstat(folder, &info) != 0 || (info.st_mode & S_ISVTX) == 0 || file.st_uid == info.st_uid ||
        file.st_uid == geteuid())
        return false;
    char level = '0';
    if (const int fd = open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (read(fd, &level, 1) != 1)
            level = '0';
        close(fd);
    }
    return (level >= '1' && (info.st_mode & S_IWOTH) != 0) ||
           (level >= '2' && (info.st_mode & S_IWGRP) != 0);
}

int connectSocket(OutputFile& out) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (out.path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, out.path.c_str(), out.path.size() + 1);
    out.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    out.ownsFd = out.fd >= 0;
    if (out.fd < 0 || connect(out.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address))
        return errno;
    return 0;
}

// Without O_TMPFILE: the new name made (never over another) to be written in place.
int makeName(OutputFile& out) {
    out.targetFd = openat(out.folderFd, out.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat info {};
    if (out.targetFd < 0 || fstat(out.targetFd, &info) != 0)
        return errno;
    out.mode = info.st_mode & 07777;
    out.created = true;
    return 0;
}

// In place: a raw movie straight in once its length is reserved (a new name made now), anything
// else staged until the end in its folder, else (or in a set) in memory.
int chooseInPlace(OutputFile& out, OutputRequest request) {
    out.kind = OutputKind::inPlace;
    if (request.exactSize) {
        const int error = out.targetFd < 0 ? makeName(out) : 0;
        out.fd = out.targetFd;
        return error;
    }
    out.staged = true;
    if (!request.inSet && out.folderFd >= 0)
        out.fd = openUnnamed(out.folderFd, 0600);
    out.ownsFd = out.fd >= 0;
    out.holdAll = out.fd < 0;
    return 0;
}

// Chooses how to write a regular file that the kernel opened (see the table in output_file.h).
int chooseWriting(OutputFile& out, const struct stat& info, OutputRequest request) {
    out.mode = info.st_mode & 07777;
    if (findName(out, out.path) != 0 || !holds(out.folderFd, out.name, out.targetFd)) {
        if (out.folderFd >= 0) // moved or gone meanwhile: written where it is
            close(std::exchange(out.folderFd, -1));
    } else if (refusedInStickyFolder(out.folderFd, info)) {
        return EACCES;
    }
    if (out.folderFd >= 0 && info.st_nlink == 1 && info.st_uid == geteuid() &&
        flistxattr(out.targetFd, nullptr, 0) <= 0 && namesMayChange(out.folderFd)) {
        out.fd = openUnnamed(out.folderFd, 0600); // given the file's group (ours: no change)
        if (out.fd >= 0 && fchown(out.fd, uid_t(-1), info.st_gid) == 0 &&
            flistxattr(out.fd, nullptr, 0) <= 0) { // nor an ACL that the folder gave it
            out.kind = OutputKind::replace;
            out.ownsFd = true;
            return 0;
        }
        if (out.fd >= 0)
            close(std::exchange(out.fd, -1));
    }
    return chooseInPlace(out, request);
}

int openNamed(OutputFile& out, OutputRequest request) {
    const int fd = open(out.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && stat(out.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return connectSocket(out);
        if (error != ENOENT || out.path.empty() || out.path.back() == '/')
            return error;
        // Nothing there, or a link to a name not there yet: a new name, made when complete.
        if (const int found = findName(out, out.path); found != 0)
            return found;
        out.fd = openUnnamed(out.folderFd, 0666);
        out.ownsFd = out.fd >= 0;
        out.kind = OutputKind::replace;
        if (out.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        return out.fd >= 0 ? 0 : chooseInPlace(out, request); // no O_TMPFILE
    }
    if (fstat(fd, &info) != 0) {
        close(fd);
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        out.fd = fd;
        out.ownsFd = true;
        return 0;
    }
    out.targetFd = fd;
    return chooseWriting(out, info, request);
}

void closeFds(OutputFile& out) {
    for (int* fd : {&out.targetFd, &out.folderFd, &out.fd})
        if (*fd >= 0 && (fd != &out.fd || out.ownsFd))
            close(*fd);
    out.fd = out.targetFd = out.folderFd = -1;
    out.ownsFd = false;
    out.backupName.clear();
}

// Gives the unnamed temporary file a name in the folder (never over another).
int linkTemporary(OutputFile& out, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (linkat(AT_FDCWD, self.c_str(), out.folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // No /proc: only a privileged process may link by descriptor.
    return linkat(out.fd, "", out.folderFd, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int swapNames(const OutputFile& out, const std::string& with) {
    if (renameat2(out.folderFd, with.c_str(), out.folderFd, out.name.c_str(), RENAME_EXCHANGE))
        return errno;
    return 0;
}

// With signals held. A new name is linked in; an existing file is exchanged with the new one
// under a fresh name, which then goes (in a set: stays until confirmed).
int placeReplacement(OutputFile& out) {
    if (out.targetFd < 0)
        return linkTemporary(out, out.name); // EEXIST: someone made it meanwhile
    if (!namesMayChange(out.folderFd))
        return writeInPlaceInstead;
    // A name for the moment of the exchange, its inode number: no other file that lives now has
    // it. Where some other name is there by it, the file is written in place.
    struct stat made {};
    if (fstat(out.fd, &made) != 0)
        return errno;
    const std::string from = ".copperstar-" + std::to_string(made.st_ino);
    if (const int error = linkTemporary(out, from); error != 0)
        return error == EPERM || error == EMLINK || error == EEXIST ? writeInPlaceInstead : error;
    if (const int error = swapNames(out, from); error != 0) {
        if (const int left = removeIfHeld(out.folderFd, from, out.fd); left != 0) {
            out.state = "the new file is beside it as " + from;
            return left;
        }
        return error == EINVAL || error == ENOSYS || error == EPERM ? writeInPlaceInstead : error;
    }
    int error = 0;
    if (!holds(out.folderFd, from, out.targetFd)) {
        // Another program saved a file under the name meanwhile: it goes back, ours goes.
        if ((error = swapNames(out, from)) != 0)
            out.state =
                "it holds the new file; the one saved there meanwhile is beside it as " + from;
        else if ((error = removeIfHeld(out.folderFd, from, out.fd)) != 0)
            out.state = "the new file is beside it as " + from;
        else
            out.state = "another file took the name while this one was written; it is kept";
        return error != 0 ? error : EEXIST;
    }
    if (out.inSet)
        out.backupName = from;
    else if ((error = removeIfHeld(out.folderFd, from, out.targetFd)) != 0)
        out.state = "the new file is in place; the old one is beside it as " + from;
    return error;
}

// Keeps the old bytes of an in-place file, read through a descriptor of its own (the target
// was opened for writing only). A file we may not read cannot be put back.
int keepPrevious(OutputFile& out) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.targetFd);
    const int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    out.previous.clear();
    uint8_t chunk[65536];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        out.previous.insert(out.previous.end(), chunk, chunk + std::max<ssize_t>(got, 0));
    const int error = got < 0 ? errno : 0;
    close(fd);
    out.previousKept = error == 0;
    return error;
}

// An in-place file's length and storage once the last byte is written, and the mode that a
// write by anyone without the privilege loses (setuid, setgid) put back where we may (EPERM:
// another's file, not ours to set).
int endInPlace(OutputFile& out, uint64_t length) {
    if (ftruncate(out.targetFd, off_t(length)) != 0 ||
        (fsync(out.targetFd) != 0 && errno != EINVAL))
        return errno;
    if (fchmod(out.targetFd, out.mode) == 0 || errno == EPERM)
        return 0;
    const int error = errno;
    out.state = "it holds the new bytes, but not its old mode";
    return error;
}

// Rewrites the target from the start with size bytes, from memory or (from >= 0) from the
// staging file, and ends it there.
int rewriteTarget(OutputFile& out, const uint8_t* bytes, uint64_t size, int from = -1) {
    if (lseek(out.targetFd, 0, SEEK_SET) != 0)
        return errno;
    for (off_t at = 0; from >= 0 && uint64_t(at) < size;) {
        const ssize_t sent = sendfile(out.targetFd, from, &at, std::size_t(size - uint64_t(at)));
        if (sent == 0 || (sent < 0 && errno != EINTR))
            return sent < 0 ? errno : EIO;
    }
    const int error = from < 0 ? writeAll(out.targetFd, bytes, std::size_t(size)) : 0;
    return error != 0 ? error : endInPlace(out, size);
}

// Reserves a staged in-place file's new length (and in a set keeps its old bytes).
int reserveInPlace(OutputFile& out) {
    if (const int error = makeRoom(out, out.targetFd, out.written + out.used, true); error != 0)
        return error;
    return out.inSet && !out.created ? keepPrevious(out) : 0;
}

// With signals held: the in-place bytes go in, into a name made for them where there was none.
int writeInPlace(OutputFile& out) {
    if (out.targetFd < 0) {
        if (const int error = makeName(out); error != 0)
            return error;
        if (const int error = reserveInPlace(out); error != 0)
            return error;
    }
    if (!out.staged) // written straight in
        return endInPlace(out, out.written);
    return rewriteTarget(out, out.buffer.data(), out.written + out.used, out.fd); // either is 0
}

void reportPutBack(const OutputFile& out, int error, const std::string& state) {
    std::fprintf(stderr, "copperstar-capture: cannot put back %s: %s; %s\n",
                 escapeForTerminal(out.path).c_str(), std::strerror(error), state.c_str());
}

} // namespace

void standardOutputClosedAtStart() {
    standardOutputWasClosed = true;
}

bool openOutput(OutputFile& out, const std::string& path, OutputRequest request) {
    out = OutputFile{};
    out.path = path;
    out.holdAll = out.inSet = request.inSet;
    signal(SIGXFSZ, SIG_IGN); // a file-size limit: a write error (EFBIG), not the end
    int error = 0;
    if (path == "-" || path == "/dev/stdout") {
        out.fd = STDOUT_FILENO;
        error = standardOutputWasClosed ? EBADF : 0;
    } else {
        error = openNamed(out, request);
    }
    if (error == 0 && out.kind == OutputKind::direct && request.binary && isatty(out.fd) == 1) {
        out.refusedTerminal = true;
        error = ENOTTY;
    }
    const bool inPlace = out.kind == OutputKind::inPlace;
    if (error == 0)
        error = makeRoom(out, inPlace ? out.targetFd : out.fd, request.leastBytes,
                         inPlace && !out.staged);
    if (error != 0) {
        out.errorNumber = error;
        abandonOutput(out);
        return false;
    }
    out.buffer.resize(outputChunkBytes);
    return true;
}

uint8_t* reserveOutput(OutputFile& out, std::size_t size) {
    if (out.used + size > out.buffer.size() && out.holdAll)
        out.buffer.resize(std::max(out.buffer.size() * 2, out.used + size));
    else if (out.used + size > out.buffer.size())
        flushBuffer(out);
    return out.buffer.data() + out.used;
}

void writeOutput(OutputFile& out, const void* bytes, std::size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    // Large pieces (a raw frame is 192,000 bytes) go out from where they are, without a copy.
    if (!out.holdAll && size >= (std::size_t(64) << 10)) {
        flushBuffer(out);
        send(out, from, size);
        return;
    }
    std::memcpy(reserveOutput(out, size), from, size);
    advanceOutput(out, size);
}

int stagingFile(const OutputFile& out) {
    const bool staged = out.kind == OutputKind::replace || (out.staged && !out.holdAll);
    return staged && out.fd >= 0 && out.fd != out.targetFd ? out.fd : -1;
}

void writeOutputAt(OutputFile& out, uint64_t offset, const void* bytes, std::size_t size) {
    flushBuffer(out);
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (std::size_t done = 0; out.errorNumber == 0 && done < size;) {
        const ssize_t put = pwrite(out.fd, from + done, size - done, off_t(offset + done));
        if (put <= 0 && !(put < 0 && errno == EINTR))
            noteError(out, put < 0 ? errno : EIO);
        done += put > 0 ? std::size_t(put) : 0;
    }
    out.written = std::max(out.written, offset + size);
}

bool prepareOutput(OutputFile& out) {
    out.holdAll = false; // what is staged in memory stays there (no fd)
    flushBuffer(out);
    if (out.errorNumber == 0 && out.kind == OutputKind::replace) {
        if (fsync(out.fd) != 0 && errno != EINVAL)
            noteError(out, errno);
        else if (out.targetFd >= 0 && fchmod(out.fd, out.mode) != 0) // a write clears setuid
            noteError(out, errno);
    } else if (out.errorNumber == 0 && out.staged && out.targetFd >= 0) {
        noteError(out, reserveInPlace(out));
    }
    return out.errorNumber == 0;
}

bool finishOutput(OutputFile& out) {
    static const char* const failing = std::getenv("COPPERSTAR_CAPTURE_FAIL_PLACING");
    static const char* const pausing = std::getenv("COPPERSTAR_CAPTURE_PAUSE_PLACING");
    // What goes out as it comes (a pipe's reader may be slow) is not held up by held signals.
    out.holdAll = false;
    flushBuffer(out);
    // A device reports some faults (NFS, a full device) only at the close.
    if (out.kind == OutputKind::direct && out.ownsFd && close(std::exchange(out.fd, -1)) != 0 &&
        errno != EINTR)
        noteError(out, errno);
    SignalsHeld held; // nothing of the placing is split by a signal
    if (pausing != nullptr && out.name == pausing)
        raise(SIGSTOP);
    if (failing != nullptr && out.name == failing)
        noteError(out, EIO);
    if (out.errorNumber == 0) {
        int error = out.kind == OutputKind::replace ? placeReplacement(out) : 0;
        if (error == writeInPlaceInstead) {
            out.kind = OutputKind::inPlace;
            out.staged = true;
            error = reserveInPlace(out);
        }
        if (error == 0 && out.kind == OutputKind::inPlace)
            error = writeInPlace(out);
        noteError(out, error);
    }
    // In place, what failed part way is undone: a name made goes, a set's old bytes come back.
    out.placed = out.errorNumber != 0 && out.kind == OutputKind::inPlace &&
                 (out.created || out.previousKept);
    if (out.placed)
        withdrawOutput(out);
    out.placed = out.errorNumber == 0;
    if (!(out.inSet && out.placed))
        closeFds(out); // in a set, what undoing needs stays open
    return out.placed;
}

bool commitOutput(OutputFile& out) {
    prepareOutput(out);
    return finishOutput(out);
}

void abandonOutput(OutputFile& out) {
    if (out.created)
        removeIfHeld(out.folderFd, out.name, out.targetFd);
    closeFds(out);
    out.used = 0;
}

void withdrawOutput(OutputFile& out) {
    SignalsHeld held;
    int error = 0;
    std::string state = "it is left with the new contents";
    const std::string& backup = out.backupName;
    if (!out.placed || out.kind == OutputKind::direct) {
        // nothing to put back, or nothing that can be
    } else if (backup.empty() && (out.kind == OutputKind::replace || out.created)) {
        error = removeIfHeld(out.folderFd, out.name, out.created ? out.targetFd : out.fd);
    } else if (out.kind == OutputKind::replace) {
        state = "it holds the new contents; the old file is beside it as " + backup;
        if (!holds(out.folderFd, out.name, out.fd))
            error = EEXIST;
        else if ((error = swapNames(out, backup)) == 0 &&
                 (error = removeIfHeld(out.folderFd, backup, out.fd)) != 0)
            state = "the old file is back; the new one is beside it as " + backup;
    } else if (!out.previousKept) {
        error = EACCES;
        state = "it holds the new contents: its old ones could not be read";
    } else if ((error = rewriteTarget(out, out.previous.data(), out.previous.size())) != 0) {
        state = "its old bytes could not be written back";
    }
    if (error != 0)
        reportPutBack(out, error, state);
    out.placed = false;
    closeFds(out);
}

bool confirmOutput(OutputFile& out) {
    const int error = removeIfHeld(out.folderFd, out.backupName, out.targetFd); // "": none
    if (error != 0)
        reportPutBack(out, error, "its old file is left beside it as " + out.backupName);
    closeFds(out);
    return error == 0;
}

void reportOutputError(const OutputFile& out) {
    const std::string shown = out.path == "-" ? "standard output" : escapeForTerminal(out.path);
    if (out.refusedTerminal) {
        std::fprintf(stderr,
                     "copperstar-capture: not writing binary data to a terminal (%s); name a "
                     "file with -o or redirect standard output\n",
                     shown.c_str());
        return;
    }
    std::string why = out.state;
    if ((out.errorNumber == ENOSPC || out.errorNumber == EDQUOT) && out.spaceNeeded != 0) {
        // Formatted, so that the words stay whole among the program's strings (lintian reads
        // them there; a string built of pieces is stored split).
        char figures[96];
        const int length =
            std::snprintf(figures, sizeof figures, "it needs %" PRIu64 " bytes", out.spaceNeeded);
        if (out.spaceNeeded > out.spaceFree)
            std::snprintf(figures + length, sizeof figures - std::size_t(length),
                          ", the file system has %" PRIu64 " free", out.spaceFree);
        why = figures;
    }
    why = std::strerror(out.errorNumber) + (why.empty() ? "" : " (" + why + ")");
    std::fprintf(stderr, "copperstar-capture: cannot write %s: %s\n", shown.c_str(), why.c_str());
}

} // namespace copperstar::capture
