// An output of the capture tool, written the way a careful user of coreutils expects.
//
// The name is opened by the kernel first, before anything is drawn, as a shell's ">" opens it
// (write access, following links): permissions, ACLs, sticky folders and link protections
// decide, and a refusal changes nothing. The folder and name it ends at are held as a
// descriptor and a name. Every output but a direct one is staged: its bytes go into a file in
// that folder as they are made, unnamed (O_TMPFILE; named ".copperstar-" and its inode number
// for the moment of an exchange), else named (O_EXCL, ".copperstar-" and 16 random hex digits)
// and removed on every ending a signal handler sees; for an existing file in a folder that
// takes no new file, in memory (memfd). Nothing is written into an existing file until the
// whole new content is complete and its length reserved. How it is placed is decided then, from
// the file as it is at that moment (signals held):
//
//   what the name holds when placing               how it is placed
//   ---------------------------------------------  -------------------------------------------
//   nothing (a new name, a link to a name not      the staging file linked or renamed in,
//   there yet, or the opened file deleted since)   never over a name made meanwhile ("File
//                                                  exists"); a deleted file's mode kept
//   a file other than the one opened (saved over   left as it is, the run fails ("File
//   it meanwhile)                                  exists"; a named staging file is kept and
//                                                  named in the message)
//   the opened file, with one link, owned by us,   replaced: the staging file takes its group,
//   without ACL or extended attribute, whose       mode and inode flags and is exchanged with
//   inode flags the staging file can take, in a    it (RENAME_EXCHANGE); the old one goes
//   folder neither append-only nor immutable
//   the opened file otherwise (more links, another rewritten in place: its new length
//   owner, an ACL, a folder closed to new names)   reserved (fallocate), then the bytes copied
//                                                  in; inode, owner, links, ACLs, attributes,
//                                                  flags and mode stay
//   "-", /dev/stdout, a device, FIFO or socket     written directly as the bytes come (binary
//                                                  data not to a terminal)
//
// A reservation is released when placing fails. An output whose least size is known that cannot
// fit is refused before anything is written, with both figures; a later "No space left" tells
// what was written and what was free. RLIMIT_FSIZE makes writes fail with EFBIG. Only SIGKILL
// (or a power cut) can leave a named staging file behind.
//
// Sets written all or none (assets): the direct outputs first (held in memory until then); then
// every other one completed; then, with signals held to the end, put in place, a replaced
// file's old inode kept under a temporary name and an in-place file's old bytes kept (memfd),
// so that a failure puts every one back. What cannot be put back is reported in one line naming
// what the file holds.
//
// Test builds only (COPPERSTAR_CAPTURE_TEST_HOOKS) read hooks from the environment:
// COPPERSTAR_CAPTURE_NO_TMPFILE (O_TMPFILE counts as missing), _FAIL_PLACING=NAME (placing NAME
// fails, EIO), _PAUSE_PLACING=NAME (SIGSTOP just before NAME is placed), _FULL_AFTER=N (writes
// past N bytes fail, ENOSPC) and _FAIL_REWRITE=NAME (rewriting NAME in place fails once its
// length is reserved, ENOSPC).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace copperstar::capture {

enum class OutputKind : uint8_t {
    replace, // staged; placed by a name (linked in, or exchanged with the file opened)
    inPlace, // staged; the file opened rewritten with the staged bytes
    direct,  // a device, FIFO, socket or standard output, written as it comes
};

struct OutputFile {
    std::string path; // as the user gave it; "-" for standard output
    OutputKind kind = OutputKind::direct;
    int fd = -1;             // where the bytes go while writing: the output, or its staging file
    int targetFd = -1;       // the file that was opened (-1: a new name)
    int folderFd = -1;       // the folder the name is in (O_PATH)
    int previousFd = -1;     // in a set: an in-place file's old bytes (-1: not kept)
    std::string name;        // the name in that folder
    std::string stagingName; // the staging file's name in the folder, where it has one
    std::string backupName;  // in a set: the replaced file, under this name in the folder
    bool inMemory = false;   // staged in memory: the file opened is rewritten
    bool placed = false;     // finishOutput put the bytes in place
    bool inSet = false;      // part of an all-or-none set: keep what undoing needs
    mode_t mode = 0;         // the mode the placed file takes, read when placing
    std::vector<uint8_t> buffer;
    std::size_t used = 0;  // bytes of buffer waiting to be written
    uint64_t written = 0;  // bytes written to fd so far
    uint64_t reserved = 0; // the target's reserved length, released when placing fails
    timespec modified{};   // and its time of change before the reservation
    int errorNumber = 0;   // the first error seen, 0 while all is well
    std::string state;     // when a failure changed something: what the name holds now
    bool refusedTerminal = false;
    uint64_t spaceNeeded = 0; // refused for space: the least size; 0 when it ran out later
    uint64_t spaceFree = 0;   // and the free space then
};

// How an output will be used.
struct OutputRequest {
    bool binary = true;      // refused when the output is a terminal
    bool inSet = false;      // one of a set written all or none: nothing is written until the end
    uint64_t leastBytes = 0; // the output is at least this long (0: not known)
    bool exactSize = false;  // and exactly that long: reserved in the staging file
    int folder = AT_FDCWD;   // with name: the output is name in this folder (path only shown)
    const char* name = nullptr;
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

// Writes out every byte that is held and makes sure it is stored; false when anything failed.
// Nothing old has changed yet.
bool prepareOutput(OutputFile& out);
// Puts the bytes in place (prepared first where they are not). false when anything failed;
// nothing of the output is left behind then.
bool finishOutput(OutputFile& out);
// Gives up: nothing of the output remains; in a set, after finishOutput, what was there before
// is put back (a new name removed) and what cannot be put back is reported.
void abandonOutput(OutputFile& out);
// In a set, after finishOutput, once every output is in place: lets go of the old contents.
// false (reported) when the old file's temporary name could not be removed.
bool confirmOutput(OutputFile& out);

// The one error line for an output that could not be written.
void reportOutputError(const OutputFile& out);

} // namespace copperstar::capture
