#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace copperstar::capture {

namespace {

// The temporary file being written, for the signal handler (one at a time).
char pendingTemp[4096];

extern "C" void removePendingAndExit(int signalNumber) {
    if (pendingTemp[0] != '\0')
        unlink(pendingTemp);
    _exit(128 + signalNumber);
}

void watchSignals() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removePendingAndExit;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signalNumber, &action, nullptr);
}

void setPending(const std::string& temp) {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    std::snprintf(pendingTemp, sizeof pendingTemp, "%s", temp.c_str());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void noteError(OutputFile& out, int errorNumber) {
    if (out.errorNumber == 0)
        out.errorNumber = errorNumber != 0 ? errorNumber : EIO;
}

} // namespace

bool openOutput(OutputFile& out, const std::string& path) {
    out = OutputFile{};
    out.path = path;
    if (path == "-") {
        out.stream = stdout;
        return true;
    }
    if (path.size() + 16 >= sizeof pendingTemp) {
        out.errorNumber = ENAMETOOLONG;
        return false;
    }
    watchSignals();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        out.errorNumber = EISDIR;
        return false;
    }
    std::string temp = folder + "." + name + ".tmp-XXXXXX";
    setPending(""); // the name is not ours until mkstemp made it
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        out.errorNumber = errno;
        return false;
    }
    setPending(temp);
    out.tempPath = temp;
    // Give the file the permissions an ordinary new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out.stream = fdopen(fd, "wb");
    if (out.stream == nullptr) {
        out.errorNumber = errno;
        close(fd);
        abandonOutput(out);
        return false;
    }
    return true;
}

void writeOutput(OutputFile& out, const void* bytes, std::size_t size) {
    if (out.errorNumber != 0 || size == 0)
        return;
    if (std::fwrite(bytes, 1, size, out.stream) != size)
        noteError(out, errno);
}

bool commitOutput(OutputFile& out) {
    if (out.stream == stdout) {
        if (std::fflush(stdout) != 0)
            noteError(out, errno);
        out.stream = nullptr;
        return out.errorNumber == 0;
    }
    if (out.errorNumber == 0 && std::fflush(out.stream) != 0)
        noteError(out, errno);
    if (out.errorNumber == 0 && fsync(fileno(out.stream)) != 0 && errno != EINVAL)
        noteError(out, errno);
    const int closed = std::fclose(out.stream);
    out.stream = nullptr;
    if (out.errorNumber == 0 && closed != 0)
        noteError(out, errno);
    if (out.errorNumber == 0 && std::rename(out.tempPath.c_str(), out.path.c_str()) != 0)
        noteError(out, errno);
    if (out.errorNumber != 0) {
        abandonOutput(out);
        return false;
    }
    setPending("");
    out.tempPath.clear();
    return true;
}

void abandonOutput(OutputFile& out) {
    if (out.stream != nullptr && out.stream != stdout)
        std::fclose(out.stream);
    out.stream = nullptr;
    if (!out.tempPath.empty()) {
        unlink(out.tempPath.c_str());
        setPending("");
        out.tempPath.clear();
    }
}

void reportOutputError(const std::string& path, int errorNumber) {
    const char* shown = path == "-" ? "standard output" : path.c_str();
    std::fprintf(stderr, "copperstar-capture: cannot write %s: %s\n", shown,
                 std::strerror(errorNumber));
}

} // namespace copperstar::capture
