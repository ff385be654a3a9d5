// copperstar-capture: runs the intro's own start-up and frame code without a display and
// writes what it draws: single frames, animations, and the built-in pictures and data.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "windowed/standard_streams.h"

namespace copperstar::capture {
namespace {

// Writes text to standard output and makes sure it got there.
int printText(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "copperstar-capture: cannot write standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return statusFailed;
    }
    return 0;
}

int runCapture(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.problem.empty()) {
        std::fprintf(stderr, "copperstar-capture: %s\n%s", line.problem.c_str(), line.usage);
        return statusUsage;
    }
    switch (line.command) {
    case Command::none:
        return printText(line.text);
    case Command::frame:
        return runFrame(line.options);
    case Command::movie:
        return runMovie(line.options);
    case Command::assets:
        return runAssets(line.options);
    }
    return statusFailed;
}

} // namespace

std::unique_ptr<HeadlessRun> startOrReport() {
    auto run = startHeadless();
    if (run == nullptr)
        std::fprintf(stderr, "copperstar-capture: the intro could not start\n");
    return run;
}

int openOrReport(OutputFile& out, const std::string& path, OutputRequest request) {
    if (openOutput(out, path, request))
        return 0;
    reportOutputError(out);
    return out.refusedTerminal ? statusUsage : statusFailed;
}

int commitOrReport(OutputFile& out) {
    if (finishOutput(out))
        return 0;
    reportOutputError(out);
    return statusFailed;
}

} // namespace copperstar::capture

int main(int argc, char** argv) {
    // First of all, so that no file this run opens takes the number of a closed standard
    // stream and gets its messages.
    const bool closed = copperstar::openClosedStandardStreams();
    if (closed)
        copperstar::capture::standardOutputClosedAtStart();
    copperstar::capture::rememberArguments(argv, closed);
    return copperstar::capture::runCapture(argc, argv);
}
