// An output of the capture tool, written the way a careful user of coreutils expects.
//
// The name is opened by the kernel first, before anything is drawn, the way a shell's ">"
// opens it (write access, following links, creating through a dangling link): the system's
// permissions, ACLs, sticky folders and link protections decide whether it may be written,
// and a refusal changes nothing. What was opened is the real target; its folder and identity
// come from the open descriptor (/proc/self/fd), never from resolving the name by hand. How
// it is then written:
//
//   what was opened                                   how it is written
//   ------------------------------------------------  ---------------------------------------
//   nothing by that name (the folder is opened)       a temporary file in the folder, linked
//                                                     in when complete; a folder closed to
//                                                     new names: "Permission denied"
//   a regular file with one link, owned by us, in a   replaced: a complete temporary file in
//   folder we may write, whose group, ACL and         the same folder is renamed over it, with
//   extended attributes the copy carries exactly      those copied (libacl, libattr) and the
//                                                     mode, setuid/setgid too, set after the
//                                                     last write
//   any other regular file that opened for writing    in place: staged in a temporary file (in
//   (more links, another owner, an ACL or attribute   $TMPDIR or /tmp, else in its folder, else
//   that would not carry over, a folder closed to     in memory), then its whole new length is
//   new names)                                        reserved (fallocate, or a check of free
//                                                     space) and the bytes copied in: a full
//                                                     disk fails before an old byte is
//                                                     overwritten. A raw movie, whose length is
//                                                     known, is written straight in once
//                                                     reserved. Inode, owner, links, ACLs and
//                                                     attributes stay; the mode is put back
//                                                     after the last write where we own it
//   our own standard output (through /dev/stdout)     written to it, as "-"
//   a character device, FIFO or terminal; "-"         written directly (binary data is not
//                                                     written to a terminal)
//   a socket (open says ENXIO)                        connected to and written
//   a directory; a name ending in "/"                 refused: "Is a directory", or the error
//                                                     of opening it ("No such file or
//                                                     directory" when nothing is there)
//
// An output whose least size is known (a raw movie exactly, a GIF at least its frames'
// headers) and that goes to a regular file is refused before anything is written when it
// cannot fit in the free space of that file system, with both figures in the message.
// No temporary name survives: unnamed temporary files (O_TMPFILE) where the file system has
// them; otherwise a hidden ".copperstar-XXXXXXXX" that every catchable terminating signal
// removes. A file-size limit (RLIMIT_FSIZE) makes writes fail with EFBIG instead of ending the
// process. A broken pipe ends the process by SIGPIPE, as it ends cat.
// Setting COPPERSTAR_CAPTURE_NAMED_TEMP in the environment makes the tool use named temporary
// files even where O_TMPFILE works, so that tests can reach that path; setting
// COPPERSTAR_CAPTURE_FAIL_PLACING=NAME makes putting the file NAME in place fail (EIO), so that
// they can see a set put back.
//
// Sets of outputs written all or not at all (assets): the outputs written directly come first;
// then every other one is completed and reserved; only then are they put in place, a replaced
// file's old inode kept under a temporary name and an in-place file's old bytes kept, so that
// a failure puts every one back as it was (an in-place file we may write but not read cannot be
// put back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace copperstar::capture {

enum class OutputKind : uint8_t {
    replace, // a temporary file that takes the name at the end
    inPlace, // the file itself, rewritten at the end (or as it comes, its length reserved)
    direct,  // a device, FIFO, socket or standard output, written as it comes
};

struct OutputFile {
    std::string path;   // as the user gave it; "-" for standard output
    std::string target; // the real file, as found from the open descriptor
    OutputKind kind = OutputKind::direct;
    int fd = -1;       // where the bytes go while writing (-1: held in buffer)
    int targetFd = -1; // the opened file (replace of an existing one, inPlace)
    bool ownsFd = false;
    int folderFd = -1;             // the target's folder (O_PATH)
    std::string folderPath;        // its name, for removing a named temporary file on a signal
    std::string name;              // the target's name in its folder
    bool existed = false;          // the target was there before
    bool created = false;          // the open made it, through a dangling link: removed on failure
    bool staged = false;           // inPlace: the bytes wait in fd (or buffer) until the end
    bool placed = false;           // finishOutput put the bytes in place
    bool holdAll = false;          // keep every byte in memory until prepareOutput
    bool inSet = false;            // part of an all-or-none set: keep what undoing needs
    mode_t mode = 0;               // an existing file's mode bits, applied after the last write
    std::string tempPath;          // a named temporary file, empty when unnamed
    std::string backupName;        // in a set: the replaced file, under this name in the folder
    std::vector<uint8_t> previous; // in a set: an in-place file's old bytes
    bool previousKept = false;     // (not for a file we may not read)
    std::vector<uint8_t> buffer;
    std::size_t used = 0; // bytes of buffer waiting to be written
    uint64_t written = 0; // bytes written to fd so far
    int errorNumber = 0;  // the first error seen, 0 while all is well
    bool refusedTerminal = false;
    uint64_t spaceNeeded = 0; // when refused for space: the least size and the free space
    uint64_t spaceFree = 0;
    bool spaceKnown = false; // both figures are known
};

// How an output will be used.
struct OutputRequest {
    bool binary = true;      // refused when the output is a terminal
    bool inSet = false;      // one of a set written all or none: nothing is written until the end
    uint64_t leastBytes = 0; // the output is at least this long (0: not known)
    bool exactSize = false;  // and exactly that long
};

// Opens descriptors 0-2 that are closed on the null device, so that no output or temporary
// file can take their numbers; "-" is then refused when standard output was closed.
void openClosedStandardStreams();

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

// Writes out every byte that is held and makes sure it is stored, and reserves an in-place
// file's new length; false when anything failed. Nothing old has changed yet.
bool prepareOutput(OutputFile& out);
// Puts the bytes in place (after prepareOutput). false when anything failed.
bool finishOutput(OutputFile& out);
// prepareOutput, then finishOutput; on failure nothing is left behind.
bool commitOutput(OutputFile& out);
// Gives up before finishOutput: closes and removes the temporary file (and a file the open
// made).
void abandonOutput(OutputFile& out);
// In a set, after finishOutput: puts back what was there before (removes a new name).
void withdrawOutput(OutputFile& out);
// In a set, after finishOutput, once every output is in place: lets go of the old contents.
void confirmOutput(OutputFile& out);

// The one error line for an output that could not be written.
void reportOutputError(const OutputFile& out);

} // namespace copperstar::capture
