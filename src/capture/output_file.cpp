#include "output_file.h"

#include "machine/console_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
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

#ifdef COPPERSTAR_CAPTURE_TEST_HOOKS
const char* hook(const char* name) {
    return std::getenv(name);
}
#else
const char* hook(const char*) {
    return nullptr;
}
#endif
bool hookNames(const char* name, const OutputFile& out) {
    const char* value = hook(name);
    return value != nullptr && out.name == value;
}

int failure(bool failed) { // errno after a call that failed, else 0
    return failed ? errno : 0;
}

// The named staging files that live, removed by a handler of every signal that ends the
// process (all that may be caught and are not ignored) and at exit. Only what a handler may
// call: the fixed table is changed with signals held.
struct StagingName {
    int folder = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[32] = {};
};
StagingName stagingNames[16];

void removeStagingNames() {
    for (StagingName& s : stagingNames) {
        struct stat there {};
        if (s.folder >= 0 && fstatat(s.folder, s.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == s.device && there.st_ino == s.inode)
            unlinkat(s.folder, s.name, 0);
        s.folder = -1;
    }
}

void endBySignal(int number) {
    removeStagingNames();
    raise(number); // SA_RESETHAND: the default action once the handler returns
}

void catchEndingSignals() {
    static bool caught = false;
    if (std::exchange(caught, true))
        return;
    std::atexit(removeStagingNames);
    const int endings[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                           SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT};
    auto take = [](int number) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            return; // an ignored signal stays ignored
        struct sigaction act {};
        act.sa_handler = endBySignal;
        act.sa_flags = SA_RESETHAND;
        sigfillset(&act.sa_mask);
        sigaction(number, &act, nullptr);
    };
    for (int number : endings)
        take(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        take(number);
}

// The staging file's name is no longer ours to remove (it was placed, or is named to the user).
void forgetStagingName(OutputFile& out) {
    SignalsHeld held;
    for (StagingName& s : stagingNames)
        if (s.folder >= 0 && out.stagingName == s.name)
            s.folder = -1;
    out.stagingName.clear();
}

// Where the output's space is counted: the target's file system for what is staged in memory.
int spaceFd(const OutputFile& out) {
    return out.inMemory || out.fd < 0 ? out.targetFd : out.fd;
}

uint64_t freeBytes(const struct statvfs& system) {
    return uint64_t(geteuid() == 0 ? system.f_bfree : system.f_bavail) * system.f_frsize;
}

void noteError(OutputFile& out, int errorNumber) { // 0: nothing went wrong
    if (out.errorNumber != 0 || errorNumber == 0)
        return;
    out.errorNumber = errorNumber;
    struct statvfs system {};
    if ((errorNumber == ENOSPC || errorNumber == EDQUOT) && out.spaceNeeded == 0 &&
        fstatvfs(spaceFd(out), &system) == 0)
        out.spaceFree = freeBytes(system);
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

// Copies size bytes from the start of from to where to is: 0, or why not.
int copyBytes(int from, int to, uint64_t size) {
    for (off_t at = 0; uint64_t(at) < size;) {
        const ssize_t sent = sendfile(to, from, &at, std::size_t(size - uint64_t(at)));
        if (sent == 0 || (sent < 0 && errno != EINTR))
            return sent < 0 ? errno : EIO;
    }
    return 0;
}

// Writes while all is well (at offset, or at < 0 where the file is), the first failure kept;
// counted as written either way.
void send(OutputFile& out, const uint8_t* bytes, std::size_t size, int64_t at = -1) {
    const uint64_t end = (at < 0 ? out.written : uint64_t(at)) + size;
    const char* full = hook("COPPERSTAR_CAPTURE_FULL_AFTER");
    if (full != nullptr && end > std::strtoull(full, nullptr, 10))
        noteError(out, ENOSPC);
    for (std::size_t left = size; out.errorNumber == 0 && left > 0;) {
        const ssize_t done =
            at < 0 ? ::write(out.fd, bytes, left) : pwrite(out.fd, bytes, left, at);
        if (done > 0) {
            bytes += done;
            left -= std::size_t(done);
            at += at < 0 ? 0 : done;
        } else if (done == 0 || errno != EINTR) {
            noteError(out, done < 0 ? errno : EIO);
        }
    }
    out.written = std::max(out.written, end);
}

// A direct output of a set is held in memory until it is finished.
bool holding(const OutputFile& out) {
    return out.inSet && out.kind == OutputKind::direct;
}

void flushBuffer(OutputFile& out) {
    if (out.used == 0 || out.fd < 0)
        return;
    send(out, out.buffer.data(), out.used);
    out.used = 0;
}

// Whether length bytes fit where fd is (its own blocks count as free: they are written again)
// and under the file-size limit; with reserve they are also reserved in the file, its size
// unchanged. 0, or why they cannot (with both figures).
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
    const uint64_t free = freeBytes(system) + uint64_t(info.st_blocks) * 512u;
    int error = length > free ? ENOSPC : 0;
    if (error == 0 && reserve && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    if (error == ENOSPC || error == EDQUOT) {
        out.spaceNeeded = length;
        out.spaceFree = free;
    }
    return error;
}

// Gives back what a reservation took beyond the end of the target (a truncation to its own
// length drops blocks past it), its time of change kept where we may set it.
void releaseReservation(OutputFile& out) {
    struct stat info {};
    if (std::exchange(out.reserved, 0) == 0 || fstat(out.targetFd, &info) != 0)
        return;
    if (ftruncate(out.targetFd, info.st_size) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, out.modified};
        futimens(out.targetFd, times);
    }
}

// The folder and name that path ends at: the links of the last component followed by hand (at
// most 40, as the kernel does), the folders on the way by the kernel.
int findName(OutputFile& out, std::string link, int start) {
    int folder = start;
    for (int hops = 0;; ++hops) {
        const std::size_t slash = link.rfind('/');
        const std::string within =
            slash == std::string::npos ? "." : link.substr(0, std::max<std::size_t>(slash, 1));
        const int next = openat(folder, within.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (folder != AT_FDCWD && folder != start)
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

int connectSocket(OutputFile& out, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    out.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return failure(out.fd < 0 ||
                   connect(out.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

// A named staging file, made with signals held so that a handler knows of it from its first
// moment: 0, or why not.
int makeStagingName(OutputFile& out, mode_t mode) {
    catchEndingSignals();
    for (int tries = 0; tries < 8; ++tries) {
        uint64_t random = uint64_t(getpid()) << 32 ^ uint64_t(tries); // where getrandom fails
        getrandom(&random, sizeof random, 0);
        char name[32];
        std::snprintf(name, sizeof name, ".copperstar-%016" PRIx64, random);
        SignalsHeld held;
        StagingName* slot = std::find_if(std::begin(stagingNames), std::end(stagingNames),
                                         [](const StagingName& s) { return s.folder < 0; });
        if (slot == std::end(stagingNames))
            return EMFILE;
        out.fd = openat(out.folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        struct stat info {};
        if (out.fd < 0 || fstat(out.fd, &info) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        *slot = {out.folderFd, info.st_dev, info.st_ino, {}};
        std::memcpy(slot->name, name, sizeof name);
        out.stagingName = name;
        return 0;
    }
    return EEXIST;
}

// The file the bytes are staged in: unnamed in the folder, else named there; for an existing
// file in a folder that takes no new one, in memory. 0, or why not.
int openStaging(OutputFile& out, mode_t mode) {
    out.kind = OutputKind::replace;
    errno = EOPNOTSUPP;
    if (out.folderFd >= 0 && hook("COPPERSTAR_CAPTURE_NO_TMPFILE") == nullptr)
        out.fd = openat(out.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    const bool missing = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    const int error = out.fd >= 0 ? 0 : missing ? makeStagingName(out, mode) : errno;
    if (error == 0 || out.targetFd < 0)
        return error; // staged in the folder, or no new name can be made there either
    out.kind = OutputKind::inPlace;
    out.inMemory = true;
    out.fd = memfd_create("copperstar-output", MFD_CLOEXEC);
    return failure(out.fd < 0);
}

int openNamed(OutputFile& out, OutputRequest request) {
    const std::string path = request.name != nullptr ? request.name : out.path;
    const int fd = openat(request.folder, path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && fstatat(request.folder, path.c_str(), &info, 0) == 0 &&
            S_ISSOCK(info.st_mode))
            return connectSocket(out, request.name == nullptr
                                          ? path
                                          : "/proc/self/fd/" + std::to_string(request.folder) +
                                                "/" + path);
        if (error != ENOENT || path.empty() || path.back() == '/')
            return error;
        // Nothing there, or a link to a name not there yet: a new name, made when complete.
        if (const int found = findName(out, path, request.folder); found != 0)
            return found;
        return openStaging(out, 0666);
    }
    if (const int error = failure(fstat(fd, &info) != 0); error != 0 || !S_ISREG(info.st_mode)) {
        out.fd = fd;
        return error;
    }
    out.targetFd = fd;
    if (findName(out, path, request.folder) != 0 || !holds(out.folderFd, out.name, out.targetFd)) {
        if (out.folderFd >= 0) // moved or gone meanwhile: written where it is
            close(std::exchange(out.folderFd, -1));
    } else if (refusedInStickyFolder(out.folderFd, info)) {
        return EACCES;
    }
    return openStaging(out, 0600);
}

void closeFds(OutputFile& out) {
    if (!out.stagingName.empty() && out.fd >= 0) {
        removeIfHeld(out.folderFd, out.stagingName, out.fd);
        forgetStagingName(out);
    }
    for (int* fd : {&out.targetFd, &out.folderFd, &out.fd, &out.previousFd})
        if (*fd >= 0)
            close(std::exchange(*fd, -1));
    out.backupName.clear();
}

// Links the unnamed staging file into the folder as name (never over another): 0, or why not.
int linkUnnamed(const OutputFile& out, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    // Without /proc, only a privileged process may link by descriptor.
    if (linkat(AT_FDCWD, self.c_str(), out.folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && linkat(out.fd, "", out.folderFd, name.c_str(), AT_EMPTY_PATH) == 0))
        return 0;
    return errno;
}

// Gives the staging file a name in the folder for the moment of placing, where it has none:
// its inode number, which no other file that lives now has. 0, or why not.
int nameStaging(OutputFile& out) {
    struct stat made {};
    if (!out.stagingName.empty())
        return 0;
    if (fstat(out.fd, &made) != 0)
        return errno;
    const std::string name = ".copperstar-" + std::to_string(made.st_ino);
    const int error = linkUnnamed(out, name);
    if (error == 0)
        out.stagingName = name;
    return error;
}

// Moves the staging file to the output's name (never over another): 0, or why not.
int moveStaging(OutputFile& out) {
    const int folder = out.folderFd;
    const char* staged = out.stagingName.c_str();
    int error = failure(renameat2(folder, staged, folder, out.name.c_str(), RENAME_NOREPLACE));
    if (error == EINVAL || error == ENOSYS) // no such rename here: a link, then the name goes
        error = failure(linkat(folder, staged, folder, out.name.c_str(), 0) != 0 ||
                        unlinkat(folder, staged, 0) != 0);
    if (error == 0)
        forgetStagingName(out);
    return error;
}

int swapNames(const OutputFile& out, const std::string& with) {
    return failure(renameat2(out.folderFd, with.c_str(), out.folderFd, out.name.c_str(),
                             RENAME_EXCHANGE) != 0);
}

// Whether the staging file can take the place of the file opened as it is now: one link, ours,
// no ACL or attribute, in a folder neither append-only nor immutable, and the staging file
// given its group, inode flags and mode.
bool replaceable(OutputFile& out) {
    struct stat now {};
    struct statx folder {};
    if (fstat(out.targetFd, &now) != 0 || now.st_nlink != 1 || now.st_uid != geteuid() ||
        flistxattr(out.targetFd, nullptr, 0) > 0 ||
        (statx(out.folderFd, "", AT_EMPTY_PATH, 0, &folder) == 0 &&
         (folder.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) ||
        fchown(out.fd, uid_t(-1), now.st_gid) != 0 || flistxattr(out.fd, nullptr, 0) > 0)
        return false;
    int want = 0, have = 0;
    if (ioctl(out.targetFd, FS_IOC_GETFLAGS, &want) != 0)
        want = 0;
    if (ioctl(out.fd, FS_IOC_GETFLAGS, &have) != 0)
        have = 0;
    int flags = (have & ~FS_FL_USER_MODIFIABLE) | (want & FS_FL_USER_MODIFIABLE);
    if (flags != have && ioctl(out.fd, FS_IOC_SETFLAGS, &flags) != 0)
        return false;
    return fchmod(out.fd, now.st_mode & 07777) == 0;
}

// With signals held: the named staging file exchanged with the file opened; the old file then
// goes (in a set: stays until confirmed).
int placeReplacement(OutputFile& out) {
    const std::string from = out.stagingName;
    if (const int error = swapNames(out, from); error != 0)
        return error == EINVAL || error == ENOSYS || error == EPERM ? writeInPlaceInstead : error;
    forgetStagingName(out);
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

// Rewrites the target from the start with the size bytes of from and ends it there: its
// length, its storage, and the mode that a write by anyone without the privilege loses
// (setuid, setgid) put back where we may (EPERM: another's file, not ours to set).
int rewriteTarget(OutputFile& out, int from, uint64_t size) {
    if (lseek(out.targetFd, 0, SEEK_SET) != 0)
        return errno;
    if (const int error = copyBytes(from, out.targetFd, size))
        return error;
    if (ftruncate(out.targetFd, off_t(size)) != 0 || (fsync(out.targetFd) != 0 && errno != EINVAL))
        return errno;
    if (fchmod(out.targetFd, out.mode) == 0 || errno == EPERM)
        return 0;
    const int error = errno;
    out.state = "it holds the new bytes, but not its old mode";
    return error;
}

// In a set: the old bytes of an in-place file kept, read through a descriptor of its own (the
// target was opened for writing only). A file we may not read cannot be put back.
int keepPrevious(OutputFile& out) {
    const std::string self = "/proc/self/fd/" + std::to_string(out.targetFd);
    const int old = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (old < 0)
        return 0;
    out.previousFd = memfd_create("copperstar-previous", MFD_CLOEXEC);
    const int error = out.previousFd < 0 || fstat(old, &info) != 0
                          ? errno
                          : copyBytes(old, out.previousFd, uint64_t(info.st_size));
    close(old);
    if (error != 0 && out.previousFd >= 0)
        close(std::exchange(out.previousFd, -1));
    return error;
}

// With signals held: the staged bytes copied into the file opened, once their length is
// reserved there.
int placeInPlace(OutputFile& out) {
    out.kind = OutputKind::inPlace;
    struct stat now {};
    if (fstat(out.targetFd, &now) != 0)
        return errno;
    out.mode = now.st_mode & 07777;
    const uint64_t blocks = uint64_t(now.st_blocks);
    out.modified = now.st_mtim;
    const int error = makeRoom(out, out.targetFd, out.written, true);
    if (fstat(out.targetFd, &now) == 0 &&
        (uint64_t(now.st_blocks) > blocks || now.st_mtim.tv_nsec != out.modified.tv_nsec ||
         now.st_mtim.tv_sec != out.modified.tv_sec))
        out.reserved = out.written;
    if (error != 0)
        return error;
    if (out.inSet)
        if (const int kept = keepPrevious(out); kept != 0)
            return kept;
    if (hookNames("COPPERSTAR_CAPTURE_FAIL_REWRITE", out))
        return ENOSPC;
    return rewriteTarget(out, out.fd, out.written);
}

// With signals held: the staged bytes put in place, decided by what the name holds now.
int place(OutputFile& out) {
    struct stat there {};
    struct stat opened {};
    if (out.folderFd < 0 || out.inMemory)
        return placeInPlace(out); // nowhere else, or staged in memory
    if (out.targetFd >= 0 && fstat(out.targetFd, &opened) != 0)
        return errno;
    if (fstatat(out.folderFd, out.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return errno;
        // Nothing by that name (the file opened deleted since): taken fresh, in its mode.
        if (out.targetFd >= 0 && fchmod(out.fd, opened.st_mode & 07777) != 0)
            return errno;
        return out.stagingName.empty() ? linkUnnamed(out, out.name) : moveStaging(out);
    }
    if (out.targetFd < 0)
        return EEXIST; // someone made the name meanwhile
    if (there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
        out.state = "another file took the name while this one was written; it is kept";
        if (!out.stagingName.empty()) {
            out.state += ", and the new one is beside it as " + out.stagingName;
            forgetStagingName(out);
        }
        return EEXIST;
    }
    // Where the staging file cannot take the file's place, or have a name by it, the file is
    // written in place.
    const int error =
        replaceable(out) && nameStaging(out) == 0 ? placeReplacement(out) : writeInPlaceInstead;
    return error == writeInPlaceInstead ? placeInPlace(out) : error;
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
    out.inSet = request.inSet;
    signal(SIGXFSZ, SIG_IGN); // a file-size limit: a write error (EFBIG), not the end
    int error = 0;
    if (path == "-" || path == "/dev/stdout") {
        out.fd = standardOutputWasClosed ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        error = standardOutputWasClosed ? EBADF : failure(out.fd < 0);
    } else {
        error = openNamed(out, request);
    }
    if (error == 0 && out.kind == OutputKind::direct && request.binary && isatty(out.fd) == 1) {
        out.refusedTerminal = true;
        error = ENOTTY;
    }
    // The staging file's least length, reserved when it is known exactly.
    if (error == 0)
        error = makeRoom(out, spaceFd(out), request.leastBytes,
                         request.exactSize && !out.inMemory && out.kind != OutputKind::direct);
    if (error != 0) {
        out.errorNumber = error;
        abandonOutput(out);
        return false;
    }
    out.buffer.resize(outputChunkBytes);
    return true;
}

uint8_t* reserveOutput(OutputFile& out, std::size_t size) {
    if (out.used + size > out.buffer.size() && holding(out))
        out.buffer.resize(std::max(out.buffer.size() * 2, out.used + size));
    else if (out.used + size > out.buffer.size())
        flushBuffer(out);
    return out.buffer.data() + out.used;
}

void writeOutput(OutputFile& out, const void* bytes, std::size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    // Large pieces (a raw frame is 192,000 bytes) go out from where they are, without a copy.
    if (!holding(out) && out.fd >= 0 && size >= (std::size_t(64) << 10)) {
        flushBuffer(out);
        send(out, from, size);
        return;
    }
    std::memcpy(reserveOutput(out, size), from, size);
    advanceOutput(out, size);
}

int stagingFile(const OutputFile& out) {
    return out.kind != OutputKind::direct ? out.fd : -1;
}

void writeOutputAt(OutputFile& out, uint64_t offset, const void* bytes, std::size_t size) {
    flushBuffer(out);
    send(out, static_cast<const uint8_t*>(bytes), size, int64_t(offset));
}

bool prepareOutput(OutputFile& out) {
    flushBuffer(out);
    if (out.errorNumber == 0 && out.kind != OutputKind::direct && fsync(out.fd) != 0 &&
        errno != EINVAL)
        noteError(out, errno);
    return out.errorNumber == 0;
}

bool finishOutput(OutputFile& out) {
    // What goes out as it comes (a pipe's reader may be slow) is not held up by held signals.
    prepareOutput(out);
    // A device reports some faults (NFS, a full device) only at the close.
    if (out.kind == OutputKind::direct && out.fd >= 0 && close(std::exchange(out.fd, -1)) != 0 &&
        errno != EINTR)
        noteError(out, errno);
    SignalsHeld held; // nothing of the placing is split by a signal
    if (hookNames("COPPERSTAR_CAPTURE_PAUSE_PLACING", out))
        raise(SIGSTOP);
    if (hookNames("COPPERSTAR_CAPTURE_FAIL_PLACING", out))
        noteError(out, EIO);
    if (out.errorNumber == 0 && out.kind != OutputKind::direct)
        noteError(out, place(out));
    if (out.errorNumber != 0) {
        // What failed part way in place is undone: a set's old bytes come back.
        out.placed = out.kind == OutputKind::inPlace && out.previousFd >= 0;
        abandonOutput(out);
        return false;
    }
    out.reserved = 0; // a placed file ends at its length
    out.placed = true;
    if (!out.inSet)
        closeFds(out); // in a set, what undoing needs stays open
    return true;
}

void abandonOutput(OutputFile& out) {
    SignalsHeld held;
    releaseReservation(out);
    int error = 0;
    std::string state = "it is left with the new contents";
    const std::string& backup = out.backupName;
    struct stat previous {};
    if (!out.placed || out.kind == OutputKind::direct) {
        // nothing to put back, or nothing that can be
    } else if (backup.empty() && out.kind == OutputKind::replace) {
        error = removeIfHeld(out.folderFd, out.name, out.fd);
    } else if (out.kind == OutputKind::replace) {
        state = "it holds the new contents; the old file is beside it as " + backup;
        if (!holds(out.folderFd, out.name, out.fd))
            error = EEXIST;
        else if ((error = swapNames(out, backup)) == 0 &&
                 (error = removeIfHeld(out.folderFd, backup, out.fd)) != 0)
            state = "the old file is back; the new one is beside it as " + backup;
    } else if (out.previousFd < 0) {
        error = EACCES;
        state = "it holds the new contents: its old ones could not be read";
    } else if ((error = fstat(out.previousFd, &previous) != 0
                            ? errno
                            : rewriteTarget(out, out.previousFd, uint64_t(previous.st_size))) !=
               0) {
        state = "its old bytes could not be written back";
    }
    if (error != 0)
        reportPutBack(out, error, state);
    out.placed = false;
    out.used = 0;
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
    if ((out.errorNumber == ENOSPC || out.errorNumber == EDQUOT) &&
        (out.spaceNeeded != 0 || out.kind != OutputKind::direct)) {
        // Formatted, so that the words stay whole among the program's strings (lintian reads
        // them there; a string built of pieces is stored split).
        char figures[128];
        if (out.spaceNeeded != 0)
            std::snprintf(figures, sizeof figures,
                          "it needs %" PRIu64 " bytes, the file system has %" PRIu64 " free",
                          out.spaceNeeded, out.spaceFree);
        else
            std::snprintf(figures, sizeof figures,
                          "%" PRIu64 " bytes written, the file system had %" PRIu64 " free",
                          out.written + out.used, out.spaceFree);
        why = figures + (why.empty() ? "" : "; " + why);
    }
    why = std::strerror(out.errorNumber) + (why.empty() ? "" : " (" + why + ")");
    std::fprintf(stderr, "copperstar-capture: cannot write %s: %s\n", shown.c_str(), why.c_str());
}

} // namespace copperstar::capture
