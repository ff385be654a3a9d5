/*
 * Takes the bytes of one output to its target, going through a temporary file where it can, so the
 * name appears only once the contents are complete. openOutput resolves the path and picks an
 * OutputKind, and that kind decides what prepareOutput and finishOutput do at the end. Writes
 * collect in a buffer. The first failure stays in errorNumber, so later writes do nothing and
 * finishOutput skips placement and cleans up. Named temporary files are also listed in a
 * process-wide table that a signal handler reads, so its updates run with signals blocked.
 */
#include "output_file.h"

#include "platform/console_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace copperstar::capture {

namespace {

// Named temporary files that exist right now, for the signal handler. Slots are written with
// every signal blocked, so the handler never sees half a name.
constexpr int pendingSlots = 16;
constexpr int pendingPathBytes = 4096;
// Fixed storage, because a signal handler may not allocate or touch a std::string that is half
// changed. Static memory starts zeroed, and a slot whose first byte is zero is free.
char pendingTemps[pendingSlots][pendingPathBytes];

// Every signal whose default action ends the process and that a process may catch.
constexpr int terminatingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// Runs with every other signal blocked (sa_mask is full) and makes only calls that are allowed in
// a signal handler.
extern "C" void removePendingAndDie(int signalNumber) {
    for (auto& slot : pendingTemps)
        if (slot[0] != '\0')
            unlink(slot);
    // End the way the signal would have ended the process.
    signal(signalNumber, SIG_DFL);
    // The signal being handled is blocked while its handler runs, so raise would only leave it
    // pending. Unblocking it first lets the default action end the process here, and the parent
    // sees the real signal. _exit is the fallback, with the status a shell would show: 143 for
    // SIGTERM (15).
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// Called only when a named temporary file is about to be made, so a run that needs none keeps its
// signal handling as it was. Later calls return at once.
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
    // The default action of real-time signals also ends the process. SIGRTMIN is a run-time value
    // in glibc, so these cannot stand in the constant table.
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        sigaction(signalNumber, &action, nullptr);
}

// Holds off every catchable signal for a few system calls that must not be split.
struct SignalsHeld {
    // The mask before this hold, not an empty one. Holds therefore nest: when notePending returns
    // inside openTemporary, the signals stay blocked until the outer hold ends.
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

// False when the path with its terminator does not fit in a slot or when all 16 slots are taken.
// The caller must then remove the file itself, since the handler would not know of it.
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

// Clearing the first byte is enough to free the slot. Call it only once the name is gone, or a
// signal in between would leave the file behind.
void forgetPending(const std::string& path) {
    SignalsHeld held;
    for (auto& slot : pendingTemps)
        if (path == slot)
            slot[0] = '\0';
}

// Keeps the first error, which is the cause of those after it. A zero becomes EIO, so a failure
// can never look like success.
void noteError(OutputFile& out, int errorNumber) {
    if (out.errorNumber == 0)
        out.errorNumber = errorNumber != 0 ? errorNumber : EIO;
}

// "a/b.png" gives "a", "b.png" gives "." and "/b.png" gives "/", so the result can always be
// opened as a folder.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A fresh name in folder for a temporary file: short, so any name up to the limit works.
std::string temporaryName(const std::string& folder) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[8] = {};
    // Without random bytes the name comes from the process number and a counter, taking the seed
    // at shifts 0, 4, up to 28. Such names can be guessed or repeat; uniqueness comes from the
    // callers, which create names exclusively and try again on EEXIST.
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        static unsigned counter = 0;
        const unsigned seed = unsigned(getpid()) * 2654435761u + counter++;
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = uint8_t(seed >> (i * 4));
    }
    std::string name = folder + "/.copperstar-";
    for (uint8_t r : random)
        name += letters[r % 36];
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// write may take only part of the bytes, so the loop moves on by what was accepted. A result of 0
// counts as EIO, since repeating it could loop forever.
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
    if (out.used == 0)
        return;
    int error = 0;
    if (out.errorNumber == 0 && !writeAll(out.fd, out.buffer.data(), out.used, error))
        noteError(out, error);
    // The count advances and the buffer empties even after an error, so callers can keep appending
    // without the buffer filling up. written is therefore exact only while errorNumber is 0, and
    // finishOutput uses it only then.
    out.written += out.used;
    out.used = 0;
}

// What a path leads to once symbolic links are followed.
enum class Found { newName, regular, other };

// Returns 0 or an errno value. Links are followed by hand because the final name is needed: a
// rename over the link itself would replace the link and not its target. given must not be empty;
// openOutput checks that first. For Found::newName info holds nothing of use.
int followLinks(const std::string& given, std::string& target, Found& found, struct stat& info) {
    // A trailing slash asks for a folder, so the path is refused whether or not it exists.
    if (given.back() == '/') {
        if (stat(given.c_str(), &info) != 0)
            return errno == ENOENT ? EISDIR : errno;
        return S_ISDIR(info.st_mode) ? EISDIR : ENOTDIR;
    }
    std::string path = given;
    for (int hops = 0; hops < 40; ++hops) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            // Nothing has this name yet, which also covers a link whose target is missing. The
            // folder has to exist, because the temporary file is made there.
            struct stat folder {};
            if (stat(folderOf(path).c_str(), &folder) != 0)
                return errno;
            if (!S_ISDIR(folder.st_mode))
                return ENOTDIR;
            target = path;
            found = Found::newName;
            return 0;
        }
        if (S_ISLNK(info.st_mode)) {
            // The links of /proc (behind /dev/stdout and /dev/fd/N) name open files, not paths.
            struct statfs system {};
            if (statfs(folderOf(path).c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
                if (stat(path.c_str(), &info) != 0)
                    return errno;
                if (S_ISDIR(info.st_mode))
                    return EISDIR;
                target = path;
                found = Found::other;
                return 0;
            }
            std::string link(4096, '\0');
            const ssize_t length = readlink(path.c_str(), link.data(), link.size());
            if (length < 0)
                return errno;
            // readlink cuts long targets without an error, so a full buffer may hold only part of
            // the path.
            if (std::size_t(length) >= link.size())
                return ENAMETOOLONG;
            link.resize(std::size_t(length));
            // A relative target counts from the folder of the link: "a/out.gif" pointing to
            // "b/c.gif" becomes "a/b/c.gif".
            path = link.front() == '/' ? link : folderOf(path) + "/" + link;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        target = path;
        found = S_ISREG(info.st_mode) ? Found::regular : Found::other;
        return 0;
    }
    return ELOOP;
}

int openDirect(OutputFile& out, const struct stat& info) {
    struct stat standardOutput {};
    // Using the descriptor that is already open keeps its file offset and append mode. Opening the
    // same file again would start at offset 0 and could overwrite what was written before. ownsFd
    // stays false, so standard output is not closed.
    if (fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(standardOutput, info)) {
        out.fd = STDOUT_FILENO;
        return 0;
    }
    int fd = -1;
    // A socket in the file system cannot be opened with open; it has to be connected to. The path
    // must leave room for its terminator in sun_path.
    if (S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (out.target.size() >= sizeof address.sun_path)
            return ENAMETOOLONG;
        std::memcpy(address.sun_path, out.target.c_str(), out.target.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            close(fd);
            return error;
        }
    } else {
        // A regular file reached through /proc is rewritten from the start, as a shell's ">".
        const int truncate = S_ISREG(info.st_mode) ? O_TRUNC : 0;
        // O_NOCTTY keeps a terminal named as the output from becoming the controlling terminal of
        // the process.
        fd = open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
        if (fd < 0)
            return errno;
    }
    out.fd = fd;
    out.ownsFd = true;
    return 0;
}

// A temporary file in folder: unnamed where the file system allows, named otherwise.
int openTemporary(OutputFile& out, const std::string& folder) {
    static const bool namedOnly = std::getenv("COPPERSTAR_CAPTURE_NAMED_TEMP") != nullptr;
    if (!namedOnly) {
        // Read access is needed as well, because copyIntoTarget reads the file back. Mode 0666 is
        // cut down by the umask, as for any new file.
        const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.fd = fd;
            out.ownsFd = true;
            return 0;
        }
        // These three errors mean that the kernel or file system has no O_TMPFILE, so a named file
        // is tried. Others, such as EACCES, go back to openFile, which may choose to write in
        // place.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    watchSignals();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(folder);
        SignalsHeld held; // the name is noted before a signal can find it made
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // The handler cannot clean up a file that is not in the table, so it is removed at once,
        // while signals are still held.
        if (!notePending(name)) {
            close(fd);
            unlink(name.c_str());
            return EMFILE;
        }
        out.fd = fd;
        out.ownsFd = true;
        out.tempPath = name;
        return 0;
    }
    return EEXIST;
}

// The existing file's owner, group and mode on the temporary file, as far as allowed.
void keepOwnerAndMode(int fd, const struct stat& info) {
    // A change of owner can clear the set-user-ID and set-group-ID bits, so the mode is set last.
    // A bit is dropped when its owner or group could not be kept, or the program would run under
    // another identity: 06755 becomes 02755 if only the group is kept, and 0755 if neither is.
    mode_t mode = info.st_mode & 07777;
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
        mode &= ~mode_t(S_ISUID);
        if (fchown(fd, uid_t(-1), info.st_gid) != 0)
            mode &= ~mode_t(S_ISGID);
    }
    fchmod(fd, mode);
}

int openFile(OutputFile& out, Found found, const struct stat& info) {
    out.existed = found == Found::regular;
    const int error = openTemporary(out, folderOf(out.target));
    if (error == EACCES || error == EPERM || error == EROFS) {
        if (!out.existed)
            return error;
        // The folder is closed to new names: write the file itself, if it lets us.
        const int fd = open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        out.fd = fd;
        out.ownsFd = true;
        out.kind = OutputKind::inPlace;
        return 0;
    }
    if (error != 0)
        return error;
    out.kind = OutputKind::replace;
    if (out.existed) {
        keepOwnerAndMode(out.fd, info);
        // A rename would give only this name the new contents and leave the other links on the old
        // file. Opening the target already here shows whether it can be written; if not, the kind
        // stays replace.
        if (info.st_nlink > 1) {
            const int fd = open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                out.targetFd = fd;
                out.kind = OutputKind::copyInto;
            }
        }
    }
    return 0;
}

// Can be called repeatedly, since the descriptors are reset to -1. Standard output is left open
// because ownsFd is false for it.
void closeFds(OutputFile& out) {
    if (out.ownsFd && out.fd >= 0)
        close(out.fd);
    if (out.targetFd >= 0)
        close(out.targetFd);
    out.fd = -1;
    out.targetFd = -1;
    out.ownsFd = false;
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

// Gives the unnamed temporary file a name of its own in the target's folder.
int linkTemporary(OutputFile& out, const std::string& name) {
    // AT_SYMLINK_FOLLOW makes linkat link the open file behind the /proc entry and not the entry
    // itself. linkat never replaces a name; it fails with EEXIST, which placeReplacement relies
    // on.
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    // No /proc: only a privileged process may link by descriptor.
    if (linkat(out.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

int placeReplacement(OutputFile& out) {
    SignalsHeld held; // no catchable signal between naming the file and renaming it
    if (out.tempPath.empty()) {
        if (!out.existed) {
            const int error = linkTemporary(out, out.target);
            if (error != EEXIST)
                return error;
            // Someone made the name meanwhile: replace it like any other file.
        }
        // A link cannot overwrite an existing target, so the file first gets a spare name and is
        // then renamed over the target in one step. That spare name is not in pendingTemps; only
        // the held signals protect it.
        for (int attempt = 0;; ++attempt) {
            const std::string name = temporaryName(folderOf(out.target));
            const int error = linkTemporary(out, name);
            if (error == EEXIST && attempt < 100)
                continue;
            if (error != 0)
                return error;
            if (rename(name.c_str(), out.target.c_str()) != 0) {
                const int renameError = errno;
                unlink(name.c_str());
                return renameError;
            }
            return 0;
        }
    }
    if (rename(out.tempPath.c_str(), out.target.c_str()) != 0)
        return errno;
    // The temporary name no longer exists. Clearing tempPath keeps removeTemporary from unlinking
    // it later.
    forgetPending(out.tempPath);
    out.tempPath.clear();
    return 0;
}

int copyIntoTarget(OutputFile& out) {
    if (lseek(out.fd, 0, SEEK_SET) != 0)
        return errno;
    std::vector<uint8_t> chunk(outputChunkBytes);
    uint64_t done = 0;
    while (done < out.written) {
        const ssize_t got = ::read(out.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file before written bytes have been copied means that data is missing, so
        // it counts as EIO.
        if (got <= 0)
            return got < 0 ? errno : EIO;
        int error = 0;
        if (!writeAll(out.targetFd, chunk.data(), std::size_t(got), error))
            return error;
        done += uint64_t(got);
    }
    // Cuts off the tail of a longer old file: with 3,000 new bytes over 5,000 old ones, the last
    // 2,000 go.
    if (ftruncate(out.targetFd, off_t(out.written)) != 0)
        return errno;
    // EINVAL means that this kind of file cannot be synchronised, which is not a failed write.
    if (fsync(out.targetFd) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

} // namespace

// Resets out without closing anything, so an output still in use must be finished or abandoned
// first. SIGXFSZ stays ignored for the whole process afterwards.
bool openOutput(OutputFile& out, const std::string& path, OutputRequest request) {
    out = OutputFile{};
    out.path = path;
    out.holdAll = request.holdAll;
    // A file-size limit becomes a write error (EFBIG), not the end of the process.
    signal(SIGXFSZ, SIG_IGN);
    int error = 0;
    if (path.empty()) {
        error = ENOENT;
    } else if (path == "-") {
        out.fd = STDOUT_FILENO;
    } else {
        Found found = Found::other;
        struct stat info {};
        error = followLinks(path, out.target, found, info);
        if (error == 0)
            error = found == Found::other ? openDirect(out, info) : openFile(out, found, info);
    }
    // Only a direct output can be a terminal. The check comes before any byte is written, and
    // abandonOutput closes a descriptor opened above.
    if (error == 0 && out.kind == OutputKind::direct && request.binary && isatty(out.fd) == 1) {
        out.refusedTerminal = true;
        error = ENOTTY;
    }
    if (error != 0) {
        out.errorNumber = error;
        abandonOutput(out);
        return false;
    }
    out.buffer.resize(outputChunkBytes);
    return true;
}

// The pointer holds only until the next call that may grow the buffer. Without holdAll, a flush
// makes room but the buffer keeps its size, hence the limit on size. With holdAll it at least
// doubles: 1,000,000 used plus 100,000 more exceeds 1,048,576, so it grows to 2,097,152.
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
        // Bytes already waiting must go out first, or the output would be out of order.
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

// For a set of files, call this on each one before finishing any, so that a full disk shows up
// before a name changes. Direct and in-place outputs keep their waiting bytes until finishOutput,
// because writing them would already be visible.
bool prepareOutput(OutputFile& out) {
    if (out.kind == OutputKind::replace || out.kind == OutputKind::copyInto) {
        out.holdAll = false;
        flushBuffer(out);
        // The data must be stored before the rename; otherwise a system crash could leave the name
        // on an incomplete file.
        if (out.errorNumber == 0 && fsync(out.fd) != 0 && errno != EINVAL)
            noteError(out, errno);
    }
    return out.errorNumber == 0;
}

bool finishOutput(OutputFile& out) {
    out.holdAll = false;
    flushBuffer(out);
    if (out.errorNumber == 0) {
        int error = 0;
        switch (out.kind) {
        case OutputKind::replace:
            error = placeReplacement(out);
            break;
        case OutputKind::copyInto:
            error = copyIntoTarget(out);
            break;
        case OutputKind::inPlace:
            if (ftruncate(out.fd, off_t(out.written)) != 0)
                error = errno;
            break;
        case OutputKind::direct:
            break;
        }
        if (error != 0)
            noteError(out, error);
    }
    // A device or a file written in place reports some faults (NFS, a full device) only here.
    const bool checkClose = out.kind == OutputKind::direct || out.kind == OutputKind::inPlace;
    if (out.ownsFd && close(out.fd) != 0 && checkClose && errno != EINTR)
        noteError(out, errno);
    // Linux releases the descriptor even when close reports an error, so closeFds must not close
    // it again. It still has targetFd to close.
    out.ownsFd = false;
    closeFds(out);
    removeTemporary(out);
    out.placed = out.errorNumber == 0;
    return out.placed;
}

bool commitOutput(OutputFile& out) {
    // The result can be ignored: a failure stays in errorNumber, and finishOutput then skips
    // placement and only cleans up.
    prepareOutput(out);
    return finishOutput(out);
}

// Leaves errorNumber and refusedTerminal as they are, so reportOutputError still works afterwards.
// Bytes already sent to a direct output cannot be taken back.
void abandonOutput(OutputFile& out) {
    closeFds(out);
    removeTemporary(out);
    out.used = 0;
}

void withdrawOutput(OutputFile& out) {
    // A file that existed before is left with its new contents, since the old ones are gone;
    // removing it would lose both.
    if (out.placed && out.kind == OutputKind::replace && !out.existed)
        unlink(out.target.c_str());
    out.placed = false;
}

void reportOutputError(const OutputFile& out) {
    const std::string shown = out.path == "-" ? "standard output" : escapeForTerminal(out.path);
    // Tested first because errorNumber is set in this case too, to ENOTTY, whose system text would
    // not tell the user what to do.
    if (out.refusedTerminal)
        std::fprintf(stderr,
                     "copperstar-capture: not writing binary data to a terminal (%s); name a "
                     "file with -o or redirect standard output\n",
                     shown.c_str());
    else
        std::fprintf(stderr, "copperstar-capture: cannot write %s: %s\n", shown.c_str(),
                     std::strerror(out.errorNumber));
}

} // namespace copperstar::capture
