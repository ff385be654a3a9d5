// An output of the capture tool: either standard output, or a named file that appears only
// when it is complete. A named file is written to a temporary file in the same folder and
// renamed over the name at the end, so a failure (or an interrupt) leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace copperstar::capture {

struct OutputFile {
    std::string path;     // the final name; "-" for standard output
    std::string tempPath; // the temporary file while it is being written
    std::FILE* stream = nullptr;
    int errorNumber = 0; // the first error seen, 0 while all is well
};

// Opens path for writing ("-": standard output). false with out.errorNumber set on failure.
bool openOutput(OutputFile& out, const std::string& path);
// Appends bytes; a failure is remembered and reported by commitOutput.
void writeOutput(OutputFile& out, const void* bytes, std::size_t size);
// Flushes and puts the file in place. false (and nothing left behind) when anything failed.
bool commitOutput(OutputFile& out);
// Gives up: closes and removes the temporary file.
void abandonOutput(OutputFile& out);

// The one error line for an output that could not be written.
void reportOutputError(const std::string& path, int errorNumber);

} // namespace copperstar::capture
