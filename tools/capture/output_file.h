// An output of the capture tool, written the way users of image and video tools expect.
//
// - A regular file, or a name that does not exist yet, is written into a temporary file in the
//   same folder and put in place only when it is complete: a partial file never appears under
//   the name. The temporary file is unnamed (O_TMPFILE) where the file system has that, so
//   nothing is left behind however the process ends; otherwise it is a hidden
//   ".copperstar-XXXXXXXX" that every catchable terminating signal removes. An existing
//   file keeps its mode and, where the system allows, its owner and group.
// - An existing file with more than one hard link is updated in place from a complete
//   temporary copy, so that every name sees the new contents (as ImageMagick and ffmpeg, which
//   write in place, would leave it); only a death during that final copy leaves it partial.
// - A writable file in a folder that is not writable is written in place.
// - Anything else (standard output, a character device, a FIFO, a socket) is opened and
//   written directly, never replaced. Symbolic links are followed and their target treated by
//   these rules; links through /proc (/dev/stdout, /dev/fd/N) are opened as they are, and one
//   that leads to this process's own standard output writes to it as "-" does.
// - A directory, a name in a missing folder or no permission is an error that changes nothing.
//
// A file-size limit (RLIMIT_FSIZE) makes writes fail with EFBIG instead of ending the process.
// Setting COPPERSTAR_CAPTURE_NAMED_TEMP in the environment makes the tool use named temporary
// files even where O_TMPFILE works, so that tests can reach that path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace copperstar::capture {

enum class OutputKind : uint8_t {
    replace,  // a temporary file renamed (or linked) over the name at the end
    copyInto, // a temporary file copied into the hard-linked file at the end
    inPlace,  // the file itself, cut to length at the end
    direct,   // a device, FIFO, socket or standard output, written as it comes
};

struct OutputFile {
    std::string path;   // as the user gave it; "-" for standard output
    std::string target; // the name that gets the bytes, once links are followed
    OutputKind kind = OutputKind::direct;
    int fd = -1;       // where the bytes go while writing
    int targetFd = -1; // copyInto: the file that gets them at the end
    bool ownsFd = false;
    bool existed = false; // the target was there before
    bool placed = false;  // finishOutput put the bytes in place
    bool holdAll = false; // keep every byte in memory until finishOutput
    std::string tempPath; // a named temporary file, empty when unnamed
    std::vector<uint8_t> buffer;
    std::size_t used = 0; // bytes of buffer waiting to be written
    uint64_t written = 0; // bytes written to fd so far
    int errorNumber = 0;  // the first error seen, 0 while all is well
    bool refusedTerminal = false;
};

// How an output will be used.
struct OutputRequest {
    bool binary = true;   // refused when the output is a terminal
    bool holdAll = false; // write nothing at all until finishOutput (for all-or-none sets)
};

// Opens path for writing ("-": standard output). false with out.errorNumber set (or
// out.refusedTerminal for binary output to a terminal) when it cannot be written; nothing has
// changed then.
bool openOutput(OutputFile& out, const std::string& path, OutputRequest request = {});

// Appends bytes; a failure is remembered and reported by finishOutput.
void writeOutput(OutputFile& out, const void* bytes, std::size_t size);

// Room for size bytes (at most outputChunkBytes) straight in the output buffer; the caller
// fills them and calls advanceOutput.
constexpr std::size_t outputChunkBytes = std::size_t(1) << 20;
uint8_t* reserveOutput(OutputFile& out, std::size_t size);
inline void advanceOutput(OutputFile& out, std::size_t size) {
    out.used += size;
}

// Writes out every byte that is held and makes sure it is stored; false when anything failed.
// For a temporary file nothing is visible under the name yet.
bool prepareOutput(OutputFile& out);
// Puts the bytes in place (after prepareOutput). false when anything failed; a temporary file
// is gone either way.
bool finishOutput(OutputFile& out);
// prepareOutput, then finishOutput; on failure nothing is left behind.
bool commitOutput(OutputFile& out);
// Gives up before finishOutput: closes and removes the temporary file.
void abandonOutput(OutputFile& out);
// Removes a name that finishOutput created (not one that was there before): undoes one file
// of a set when a later one fails.
void withdrawOutput(OutputFile& out);

// The one error line for an output that could not be written.
void reportOutputError(const OutputFile& out);

} // namespace copperstar::capture
