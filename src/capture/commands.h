// The three commands of copperstar-capture, and what they share: starting the intro without a
// display and opening, committing and reporting outputs.
#pragma once

#include <memory>
#include <string>

#include "machine/headless.h"
#include "options.h"
#include "output_file.h"

namespace copperstar::capture {

int runFrame(const Options& options);
int runMovie(const Options& options);
int runAssets(const Options& options);

// Keeps the command line for the video part (video_launch.cpp), and whether standard output was
// closed when the tool started.
void rememberArguments(char** argv, bool standardOutputClosed);

// The headless intro, or nullptr after one line on standard error.
std::unique_ptr<HeadlessRun> startOrReport();
// Opens an output; the status to exit with when that failed, 0 when it is open.
int openOrReport(OutputFile& out, const std::string& path, OutputRequest request = {});
// Puts it in place; the status to exit with.
int commitOrReport(OutputFile& out);

} // namespace copperstar::capture
