// An output of the capture tool, written the way a careful user of coreutils expects.
//
// The name is opened by the kernel first, before anything is drawn, as a shell's ">" opens it
// (write access, following links): permissions, ACLs, sticky folders and link protections
// decide, and a refusal changes nothing. The folder and name it ends at are held as a
// descriptor and a name, so any path the kernel accepts works. The tool removes or replaces
// only what it made or opened, and no temporary name of it survives short of SIGKILL:
//
//   what was opened                                 how it is written
//   ----------------------------------------------  ------------------------------------------
//   nothing by that name, or a link to a name not   an unnamed temporary file (O_TMPFILE) in the
//   there yet (made through the link)               folder, linked in when complete, never over
//                                                   a name made meanwhile ("File exists")
//   a regular file with one link, owned by us,      replaced: an unnamed temporary file in its
//   without ACL or extended attribute, in a folder  folder with the file's group (and, after the
//   neither append-only nor immutable               last write, its mode) is named and exchanged
//                                                   with it (RENAME_EXCHANGE); when what came out
//                                                   is not the file opened, that is swapped back
//                                                   and the run fails ("File exists")
//   any other regular file that opened for writing  in place: staged in an unnamed temporary file
//   (more links, another owner, an ACL, a group we  in its folder (else in memory), its whole new
//   cannot give, a folder closed to new names,      length reserved (fallocate, or a check of
//   append-only or immutable, or the name for the   free space) before an old byte is
//   exchange taken)                                 overwritten; a raw movie (its length known)
//                                                   straight in once reserved. Inode, owner,
//                                                   links, ACLs, attributes and mode stay
//   "-" or /dev/stdout                              standard output, written directly
//   a character device, FIFO or terminal; a socket  written directly (a socket connected to);
//                                                   binary data is not written to a terminal
//   a directory; a name ending in "/"               the kernel's refusal of the open
//
// Without O_TMPFILE a new name is made (O_EXCL) when the bytes are complete (a raw movie's at
// the start, written straight in), and removed, if it is still that file, when writing fails. A
// temporary name exists only while every catchable signal is held (none is caught). An output whose
// least size is known (a raw movie, a GIF's headers) that cannot fit in a regular file's file
// system is refused before anything is written, with both figures. RLIMIT_FSIZE makes writes fail
// with EFBIG. Test hooks in the environment: COPPERSTAR_CAPTURE_NO_TMPFILE (O_TMPFILE counts as
// missing), COPPERSTAR_CAPTURE_FAIL_PLACING=NAME (placing NAME fails, EIO) and
// COPPERSTAR_CAPTURE_PAUSE_PLACING=NAME (SIGSTOP just before NAME is placed).
//
// Sets written all or none (assets): the direct outputs first; then every other one completed
// and reserved; then, with signals held to the end, put in place, a replaced file's old inode
// kept under a temporary name and an in-place file's old bytes kept, so that a failure puts
// every one back. What cannot be put back is reported in one line naming what the file holds.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace copperstar::capture {

enum class OutputKind : uint8_t {
    replace, // an unnamed temporary file that takes the name at the end
    inPlace, // the file itself, rewritten at the end (or as it comes, its length reserved)
    direct,  // a device, FIFO, socket or standard output, written as it comes
};

struct OutputFile {
    std::string path; // as the user gave it; "-" for standard output
    OutputKind kind = OutputKind::direct;
    int fd = -1;       // where the bytes go while writing (-1: held in buffer)
    int targetFd = -1; // the opened file (replace of an existing one, inPlace)
    bool ownsFd = false;
    int folderFd = -1;             // the folder the name is in (O_PATH)
    std::string name;              // the name in that folder
    bool created = false;          // inPlace: the tool made the name (no O_TMPFILE)
    bool staged = false;           // inPlace: the bytes wait in fd (or buffer) until the end
    bool placed = false;           // finishOutput put the bytes in place
    bool holdAll = false;          // keep every byte in memory until prepareOutput
    bool inSet = false;            // part of an all-or-none set: keep what undoing needs
    mode_t mode = 0;               // an existing file's mode bits, applied after the last write
    std::string backupName;        // in a set: the replaced file, under this name in the folder
    std::vector<uint8_t> previous; // in a set: an in-place file's old bytes
    bool previousKept = false;     // (not for a file we may not read)
    std::vector<uint8_t> buffer;
    std::size_t used = 0; // bytes of buffer waiting to be written
    uint64_t written = 0; // bytes written to fd so far
    int errorNumber = 0;  // the first error seen, 0 while all is well
    std::string state;    // when a failure changed something: what the name holds now
    bool refusedTerminal = false;
    uint64_t spaceNeeded = 0; // the least size and the free space, as last measured (refused
    uint64_t spaceFree = 0;   // for space when the first is the larger)
};

// How an output will be used.
struct OutputRequest {
    bool binary = true;      // refused when the output is a terminal
    bool inSet = false;      // one of a set written all or none: nothing is written until the end
    uint64_t leastBytes = 0; // the output is at least this long (0: not known)
    bool exactSize = false;  // and exactly that long
};

// Holds off every catchable signal while it lives: one that comes meanwhile acts at its end.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Standard output was closed when the tool started (windowed/standard_streams.h opened it on
// the null device): "-" is then refused.
void standardOutputClosedAtStart();

// Opens path for writing ("-", /dev/stdout: standard output). false with out.errorNumber (or
// out.refusedTerminal) set when it cannot be written; nothing has changed then.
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

// A file that the bytes are staged in and may be written anywhere in (a muxer that goes back
// over what it wrote): its descriptor, open for reading and writing, or -1 (bytes as they come).
int stagingFile(const OutputFile& out);
// Writes size bytes at offset of the staging file; the output's length is then at least their
// end. A failure is remembered and reported by finishOutput, as writeOutput's are.
void writeOutputAt(OutputFile& out, uint64_t offset, const void* bytes, std::size_t size);

// Writes out every byte that is held and makes sure it is stored, and reserves an in-place
// file's new length; false when anything failed. Nothing old has changed yet.
bool prepareOutput(OutputFile& out);
// Puts the bytes in place (after prepareOutput). false when anything failed.
bool finishOutput(OutputFile& out);
// prepareOutput, then finishOutput; on failure nothing is left behind.
bool commitOutput(OutputFile& out);
// Gives up before finishOutput: closes the output; nothing of it remains.
void abandonOutput(OutputFile& out);
// In a set, after finishOutput: puts back what was there before (removes a new name); what
// cannot be put back is reported.
void withdrawOutput(OutputFile& out);
// In a set, after finishOutput, once every output is in place: lets go of the old contents.
// false (reported) when the old file's temporary name could not be removed.
bool confirmOutput(OutputFile& out);

// The one error line for an output that could not be written.
void reportOutputError(const OutputFile& out);

} // namespace copperstar::capture
