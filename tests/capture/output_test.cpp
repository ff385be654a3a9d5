// Where copperstar-capture's bytes go: every kind of output, as root and as an ordinary user,
// and what is left when the run fails or is killed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <thread>

#include "capture_support.h"

namespace copperstar {
namespace {

// What a folder entry is, as far as a run may change it.
struct Entry {
    mode_t mode = 0; // type and permissions
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    dev_t device = 0;
    std::string content;    // a regular file's bytes, a link's target
    std::string attributes; // every extended attribute, ACLs included: "name=value\n"...
    bool operator==(const Entry&) const = default;
};

std::string attributesOf(const fs::path& path) {
    char names[4096];
    const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
    std::map<std::string, std::string> found;
    for (ssize_t at = 0; at < length;) {
        const std::string name(names + at);
        at += ssize_t(name.size()) + 1;
        char value[4096];
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        found[name] = std::string(value, size > 0 ? std::size_t(size) : 0);
    }
    std::string text;
    for (const auto& [name, value] : found)
        text += name + "=" + value + "\n";
    return text;
}

using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path& folder) {
    Snapshot entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        lstat(item.path().c_str(), &info);
        Entry entry{info.st_mode,
                    info.st_uid,
                    info.st_gid,
                    info.st_nlink,
                    info.st_rdev,
                    {},
                    attributesOf(item.path())};
        if (S_ISREG(info.st_mode)) {
            entry.content = readText(item.path());
        } else if (S_ISLNK(info.st_mode)) {
            entry.content = fs::read_symlink(item.path()).string();
        }
        entries[item.path().lexically_relative(folder).string()] = entry;
    }
    return entries;
}

// Reads everything written into a FIFO or a listening socket while a run goes on, without
// ever waiting for a writer that does not come.
class Reader {
  public:
    Reader(const fs::path& path, bool socket) : socket(socket) {
        if (socket) {
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            listen(listener, 1);
        } else {
            mkfifo(path.c_str(), 0666);
            fifo = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        }
        thread = std::thread([this] { read(); });
    }
    // The bytes read once the run has ended.
    std::string finish() {
        stop = true;
        thread.join();
        if (listener >= 0)
            close(listener);
        return bytes;
    }

  private:
    void read() {
        int fd = fifo;
        char chunk[65536];
        for (;;) {
            const bool ending = stop; // read once more after the run ended
            if (fd < 0)
                fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            const ssize_t got = fd < 0 ? -1 : ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                bytes.append(chunk, std::size_t(got));
                continue;
            }
            if (ending)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0)
            close(fd);
    }
    bool socket;
    int listener = -1;
    int fifo = -1;
    std::atomic<bool> stop{false};
    std::string bytes;
    std::thread thread;
};

struct OutputCase {
    const char* name;
    // Makes the folder's contents (as root; the folder and everything in it then belong to
    // the user who runs the tool, unless a case says otherwise).
    std::function<void(const fs::path& dir, uid_t user)> prepare;
    std::string output;           // the -o argument; "@/" is the folder
    int status;                   // as root
    int userStatus;               // as an ordinary user
    std::vector<std::string> get; // the names that end with the frame's bytes (on success)
    std::string reason;           // the error's reason, when it fails as root
    std::string userReason;       // and as a user
    RunSetting setting;
    std::string reader; // a FIFO or socket ("sock") read while the run goes on
};

using Prepare = std::function<void(const fs::path& dir, uid_t user)>;

OutputCase outputCase(const char* name, Prepare prepare, std::string output, int status,
                      int userStatus, std::vector<std::string> get, std::string reason = "",
                      std::string userReason = "", RunSetting setting = RunSetting(),
                      std::string reader = "") {
    return {name,
            std::move(prepare),
            std::move(output),
            status,
            userStatus,
            std::move(get),
            reason,
            userReason.empty() ? reason : userReason,
            std::move(setting),
            std::move(reader)};
}

RunSetting sizeLimit(rlim_t bytes, bool namedTemporary) {
    RunSetting setting;
    setting.fileSizeLimit = bytes;
    if (namedTemporary)
        setting.environment.push_back("COPPERSTAR_CAPTURE_NAMED_TEMP=1");
    return setting;
}

void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

void makeNode(const fs::path& path, unsigned major, unsigned minor) {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)), 0)
        << path << ": " << std::strerror(errno);
    chmod(path.c_str(), 0666);
}

const std::string oldBytes = "the old contents\n";

// A user id that is neither root nor the one the runs drop to.
constexpr uid_t otherUser = 4321;

void setAcl(const fs::path& path, const char* text) {
    acl_t acl = acl_from_text(text);
    ASSERT_NE(acl, nullptr) << text;
    EXPECT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0) << std::strerror(errno);
    acl_free(acl);
}

std::vector<OutputCase> outputCases() {
    auto plain = [](const fs::path& d, uid_t) { writeFile(d / "f.png", oldBytes, 0644); };
    auto locked = [](const fs::path& d, uid_t user) {
        fs::create_directory(d / "locked");
        writeFile(d / "locked" / "w.png", oldBytes, 0666);
        lchown((d / "locked").c_str(), user, user);
        lchown((d / "locked" / "w.png").c_str(), user, user);
        chmod((d / "locked").c_str(), 0555);
    };
    auto ownMode = [](mode_t mode) {
        return [mode](const fs::path& d, uid_t) { writeFile(d / "f.png", oldBytes, mode); };
    };
    auto othersFile = [](mode_t mode) {
        return [mode](const fs::path& d, uid_t) {
            writeFile(d / "f.png", oldBytes, mode);
            lchown((d / "f.png").c_str(), otherUser, otherUser);
        };
    };
    // group::--- with mask::rw-: a copy that set the mode from the mask would open the file
    // to the group.
    auto withAcl = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0660);
        setAcl(d / "f.png", "user::rw-,user:4321:rw-,group::---,mask::rw-,other::---");
    };
    // Another owner's 0600 file whose ACL lets the user write it: the kernel says yes, and it
    // is written in place, the ACL as it was.
    auto othersWithAcl = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0600);
        lchown((d / "f.png").c_str(), otherUser, otherUser);
        setAcl(d / "f.png", "user::rw-,user:54321:rw-,group::---,mask::rw-,other::---");
    };
    auto withAttribute = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0644);
        EXPECT_EQ(setxattr((d / "f.png").c_str(), "user.origin", "kept", 4, 0), 0)
            << std::strerror(errno);
    };
    auto setuidOwn = [](const fs::path& d, uid_t user) {
        writeFile(d / "f.png", oldBytes, 0644);
        lchown((d / "f.png").c_str(), user, user); // a change of owner clears setuid
        chmod((d / "f.png").c_str(), 06755);
    };
    auto readOnlyLinks = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0444);
        fs::create_hard_link(d / "f.png", d / "g.png");
    };
    // Another owner's file in a sticky, world-writable folder: the kernel refuses to open it
    // where fs.protected_regular is on, and then so does the tool; where it is off, the file
    // is written in place as a shell's ">" writes it.
    auto inStickyFolder = [](const fs::path& d, uid_t) {
        fs::create_directory(d / "pub");
        chmod((d / "pub").c_str(), 01777);
        writeFile(d / "pub" / "f.png", oldBytes, 0666);
        lchown((d / "pub" / "f.png").c_str(), otherUser, otherUser);
    };
    const std::string regularProtection = readText("/proc/sys/fs/protected_regular");
    const int stickyStatus = regularProtection.empty() || regularProtection[0] == '0' ? 0 : 1;
    const std::string longName(251, 'n');
    const RunSetting named = sizeLimit(0, true);
    return {
        outputCase("new file", nullptr, "@/new.png", 0, 0, {"new.png"}),
        outputCase("regular file", plain, "@/f.png", 0, 0, {"f.png"}),
        outputCase("regular file, named temporary file", plain, "@/f.png", 0, 0, {"f.png"}, "", "",
                   named),
        outputCase("file of mode 0640 keeps it",
                   [](const fs::path& d, uid_t) { writeFile(d / "f.png", oldBytes, 0640); },
                   "@/f.png", 0, 0, {"f.png"}),
        outputCase("file of another owner keeps its owner and group",
                   [](const fs::path& d, uid_t user) {
                       writeFile(d / "f.png", oldBytes, 0664);
                       // Only the superuser may give a file to another.
                       const uid_t other = user == 0 ? 4321 : user;
                       lchown((d / "f.png").c_str(), other, other);
                   },
                   "@/f.png", 0, 0, {"f.png"}),
        outputCase("name at the length limit", nullptr, "@/" + longName + ".png", 0, 0,
                   {longName + ".png"}),
        outputCase("symbolic link to a file",
                   [](const fs::path& d, uid_t) {
                       writeFile(d / "f.png", oldBytes, 0644);
                       fs::create_symlink("f.png", d / "link.png");
                   },
                   "@/link.png", 0, 0, {"f.png"}),
        outputCase(
            "link into a missing folder",
            [](const fs::path& d, uid_t) { fs::create_symlink("missing/f.png", d / "link.png"); },
            "@/link.png", 1, 1, {}, "No such file or directory"),
        outputCase("hard-linked file: both names get it",
                   [](const fs::path& d, uid_t) {
                       writeFile(d / "f.png", oldBytes, 0644);
                       fs::create_hard_link(d / "f.png", d / "g.png");
                   },
                   "@/f.png", 0, 0, {"f.png", "g.png"}),
        outputCase("FIFO with a reader", nullptr, "@/fifo", 0, 0, {}, "", "", {}, "fifo"),
        outputCase("socket with a listener", nullptr, "@/sock", 0, 0, {}, "", "", {}, "sock"),
        outputCase("character device", [](const fs::path& d, uid_t) { makeNode(d / "null", 1, 3); },
                   "@/null", 0, 0, {}),
        outputCase(
            "full device", [](const fs::path& d, uid_t) { makeNode(d / "full", 1, 7); }, "@/full",
            1, 1, {}, "No space left on device"),
        outputCase(
            "standard output through /proc, as /dev/stdout",
            [](const fs::path& d, uid_t) { fs::create_symlink("/proc/self/fd/1", d / "stdout"); },
            "@/stdout", 0, 0, {}),
        outputCase(
            "directory", [](const fs::path& d, uid_t) { fs::create_directory(d / "f.png"); },
            "@/f.png", 1, 1, {}, "Is a directory"),
        outputCase("new name in a folder that is not writable", locked, "@/locked/new.png", 0, 1,
                   {"locked/new.png"}, "", "Permission denied"),
        outputCase("writable file in a folder that is not writable", locked, "@/locked/w.png", 0, 0,
                   {"locked/w.png"}),
        outputCase("own file of mode 0444", ownMode(0444), "@/f.png", 0, 1, {"f.png"}, "",
                   "Permission denied"),
        outputCase("own file of mode 0000", ownMode(0000), "@/f.png", 0, 1, {"f.png"}, "",
                   "Permission denied"),
        outputCase("another owner's 0644 file", othersFile(0644), "@/f.png", 0, 1, {"f.png"}, "",
                   "Permission denied"),
        outputCase("another owner's 0666 file stays theirs", othersFile(0666), "@/f.png", 0, 0,
                   {"f.png"}),
        outputCase("file with an ACL keeps it and its mask", withAcl, "@/f.png", 0, 0, {"f.png"}),
        outputCase("another owner's file that its ACL lets us write", othersWithAcl, "@/f.png", 0,
                   0, {"f.png"}),
        outputCase("file with a user. attribute keeps it", withAttribute, "@/f.png", 0, 0,
                   {"f.png"}),
        outputCase("own setuid and setgid file keeps both", setuidOwn, "@/f.png", 0, 0, {"f.png"}),
        outputCase("hard link that is not writable", readOnlyLinks, "@/f.png", 0, 1,
                   {"f.png", "g.png"}, "", "Permission denied"),
        outputCase("another owner's 0666 file in a sticky folder", inStickyFolder, "@/pub/f.png",
                   stickyStatus, stickyStatus, {"pub/f.png"}, "Permission denied"),
        outputCase("symbolic link to a name not there yet: made through it",
                   [](const fs::path& d, uid_t) { fs::create_symlink("made.png", d / "link.png"); },
                   "@/link.png", 0, 0, {"made.png"}),
        outputCase(
            "link to a name not there yet, disk full: nothing made",
            [](const fs::path& d, uid_t) { fs::create_symlink("made.png", d / "link.png"); },
            "@/link.png", 1, 1, {}, "File too large", "", sizeLimit(2048, false)),
        outputCase("name ending in / with nothing there", nullptr, "@/nothere.png/", 1, 1, {},
                   "No such file or directory"),
        outputCase("disk full (file-size limit)", plain, "@/f.png", 1, 1, {}, "File too large", "",
                   sizeLimit(2048, false)),
        outputCase("disk full, named temporary file", plain, "@/f.png", 1, 1, {}, "File too large",
                   "", sizeLimit(2048, true)),
    };
}

TEST_F(CaptureTool, EveryKindOfOutputGetsTheBytesAndNothingElseChanges) {
    ASSERT_EQ(run({"frame", "--tick", "5", "--scale", "8", "-o", "-"}).status, 0);
    const std::string frame = readText(root / "stdout");
    ASSERT_GT(frame.size(), 2048u);
    std::vector<uid_t> users{geteuid()};
    if (canDropPrivileges())
        users.push_back(unprivilegedUser);
    else
        std::printf("not root: the cases run only as uid %u\n", unsigned(geteuid()));
    for (const uid_t user : users) {
        for (const OutputCase& c : outputCases()) {
            SCOPED_TRACE(testing::Message() << c.name << (user == 0 ? ", as root" : ", as a user"));
            fs::remove_all(dir);
            fs::create_directory(dir);
            if (c.prepare)
                c.prepare(dir, user);
            std::unique_ptr<Reader> reader;
            if (!c.reader.empty())
                reader = std::make_unique<Reader>(dir / c.reader, c.reader == "sock");
            for (const auto& item : fs::recursive_directory_iterator(dir)) {
                struct stat info {};
                lstat(item.path().c_str(), &info);
                if (info.st_uid == 0) // what the case gave away stays given
                    lchown(item.path().c_str(), user, user);
            }
            chown(dir.c_str(), user, user);
            const Snapshot before = snapshot(dir);

            RunSetting setting = c.setting;
            setting.user = user;
            const RunResult result =
                run({"frame", "--tick", "5", "--scale", "8", "-o", c.output}, setting);
            const std::string got = reader ? reader->finish() : "";
            const int status = user == 0 ? c.status : c.userStatus;
            ASSERT_EQ(result.status, status) << result.err;

            Snapshot expected = before;
            if (status == 0) {
                EXPECT_TRUE(result.err.empty()) << result.err;
                for (const std::string& name : c.get) {
                    Entry& entry = expected[name];
                    if (!before.contains(name))
                        entry = {S_IFREG | 0644, user, user, 1, 0, {}, {}};
                    entry.content = frame;
                }
                if (!c.reader.empty()) {
                    EXPECT_TRUE(got == frame) << "the reader got " << got.size() << " bytes";
                }
                if (c.output == "@/stdout") {
                    EXPECT_TRUE(result.out == frame) << "standard output got " << result.out.size();
                }
            } else {
                const std::string& reason = user == 0 ? c.reason : c.userReason;
                EXPECT_EQ(result.err, "copperstar-capture: cannot write " + dir.string() +
                                          c.output.substr(1) + ": " + reason + "\n");
            }
            // The right bytes where they belong, no temporary file, nothing else touched, and
            // every device, FIFO and socket still what it was.
            const Snapshot after = snapshot(dir);
            EXPECT_EQ(after.size(), expected.size());
            for (const auto& [name, entry] : expected) {
                ASSERT_TRUE(after.contains(name)) << name << " is gone";
                const Entry& now = after.at(name);
                EXPECT_EQ(now.mode, entry.mode) << name;
                EXPECT_EQ(now.owner, entry.owner) << name;
                EXPECT_EQ(now.group, entry.group) << name;
                EXPECT_EQ(now.links, entry.links) << name;
                EXPECT_EQ(now.device, entry.device) << name;
                EXPECT_EQ(now.attributes, entry.attributes) << name;
                EXPECT_TRUE(now.content == entry.content)
                    << name << ": " << now.content.size() << " bytes, not " << entry.content.size();
            }
            for (const auto& [name, entry] : after)
                EXPECT_TRUE(expected.contains(name)) << "left behind: " << name;
        }
    }
}

// The device node of the issue's own example: `movie --raw -o NODE` as root writes into it.
TEST_F(CaptureTool, RawMovieIntoADeviceLeavesTheDevice) {
    const fs::path node = dir / "null";
    makeNode(node, 1, 3);
    const RunResult result = run({"movie", "--raw", "--ticks", "8", "-o", node.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat info {};
    ASSERT_EQ(lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(written(), std::set<std::string>{"null"});
}

// assets writes all of its files or none: a folder where the ninth file goes stops it all.
TEST_F(CaptureTool, AssetsAreAllWrittenOrNone) {
    fs::create_directories(dir / "a" / "palette.bin");
    writeFile(dir / "a" / "ring.obj", oldBytes, 0644);
    RunResult result = run({"assets", "-o", "@/a"});
    const RunSetting full = sizeLimit(4096, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "copperstar-capture: cannot write " +
                              (dir / "a" / "palette.bin").string() + ": Is a directory\n");
    EXPECT_EQ(written(), (std::set<std::string>{"a", "a/palette.bin", "a/ring.obj"}));
    EXPECT_EQ(readText(dir / "a" / "ring.obj"), oldBytes);
    // A folder that the run made goes again when it fails (here: the disk fills).
    result = run({"assets", "-o", "@/b"}, full);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(written(), (std::set<std::string>{"a", "a/palette.bin", "a/ring.obj"}));
}

// Killed by any catchable signal while a named temporary file is being written, the tool
// removes it; with an unnamed one there is nothing to remove even after SIGKILL.
TEST_F(CaptureTool, NoTemporaryFileSurvivesASignal) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN + 3};
    struct Case {
        int signalNumber;
        bool named;
    };
    std::vector<Case> cases;
    for (int s : signals)
        cases.push_back({s, true});
    cases.push_back({SIGKILL, false});
    cases.push_back({SIGTERM, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signalNumber) << (c.named ? ", named" : ""));
        // A GIF, so that the run fits in any free space: a raw movie this long would be
        // refused for its size before it began.
        const fs::path target = dir / "m.gif";
        const pid_t child = fork();
        if (child == 0) {
            if (c.named)
                setenv("COPPERSTAR_CAPTURE_NAMED_TEMP", "1", 1);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::freopen((root / "stderr").c_str(), "wb", stderr);
            execl(COPPERSTAR_CAPTURE_TOOL, COPPERSTAR_CAPTURE_TOOL, "movie", "--scale", "8",
                  "--ticks", "1000000", "-o", target.c_str(), nullptr);
            _exit(127);
        }
        // Wait until the temporary file has grown (named) or some time has passed.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            bool grown = false;
            for (const auto& item : fs::directory_iterator(dir))
                grown = grown || fs::file_size(item.path()) > 0;
            if (grown || (!c.named && std::chrono::steady_clock::now() - start >
                                          std::chrono::milliseconds(300)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.named) {
            ASSERT_EQ(written().size(), 1u) << "no temporary file appeared";
        }
        kill(child, c.signalNumber);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signalNumber);
        EXPECT_TRUE(written().empty());
    }
}

// A child of forkpty: standard error (or standard output) is a terminal.
struct TerminalRun {
    int status = -1;
    std::string shown; // what the terminal received
};

TerminalRun runOnTerminal(std::vector<std::string> args, const fs::path& outPath) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (!outPath.empty())
            std::freopen(outPath.c_str(), "wb", stdout);
        execCaptureTool(args);
    }
    TerminalRun result;
    char chunk[4096];
    for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;)
        result.shown.append(chunk, std::size_t(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST_F(CaptureTool, BinaryOutputIsNotWrittenToATerminal) {
    const TerminalRun result = runOnTerminal({"frame", "--tick", "5", "-o", "-"}, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.shown, "copperstar-capture: not writing binary data to a terminal (standard "
                            "output); name a file with -o or redirect standard output\r\n");
}

// A run of over a second shows "frame N/TOTAL" on a terminal, in place, and clears it; a short
// run, or one whose standard error is not a terminal, shows nothing.
TEST_F(CaptureTool, LongRunsShowProgressOnATerminal) {
    const fs::path node = dir / "null";
    makeNode(node, 1, 3);
    const auto start = std::chrono::steady_clock::now();
    const TerminalRun slow = runOnTerminal(
        {"movie", "--raw", "--scale", "8", "--ticks", "600", "-o", node}, root / "out");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(slow.status, 0) << slow.shown;
    if (took > std::chrono::milliseconds(1300)) {
        EXPECT_EQ(slow.shown.rfind("\rcopperstar-capture: frame ", 0), 0u) << slow.shown;
        EXPECT_NE(slow.shown.find("/600"), std::string::npos);
        EXPECT_EQ(slow.shown.find('\n'), std::string::npos);
        const std::size_t last = slow.shown.rfind('\r', slow.shown.size() - 2);
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(slow.shown.back(), '\r');
        EXPECT_EQ(slow.shown.find_first_not_of(' ', last + 1), slow.shown.size() - 1)
            << "the line is not cleared";
    } else if (took < std::chrono::milliseconds(900)) {
        std::printf("the run took under a second: only checked that it shows nothing\n");
        EXPECT_TRUE(slow.shown.empty()) << slow.shown;
    }
    const TerminalRun quick = runOnTerminal({"movie", "--ticks", "4", "-o", dir / "m.gif"}, {});
    EXPECT_EQ(quick.status, 0);
    EXPECT_TRUE(quick.shown.empty()) << quick.shown;
    const RunResult piped =
        run({"movie", "--raw", "--scale", "8", "--ticks", "600", "-o", node.string()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.err.empty()) << piped.err;
}

// A link that another user planted in a sticky, world-writable folder is not followed by root
// where the kernel protects such links: a shell's ">" would refuse it, and so does the tool.
TEST_F(CaptureTool, APlantedLinkInAStickyFolderIsRefused) {
    const std::string protection = readText("/proc/sys/fs/protected_symlinks");
    if (protection.empty() || protection[0] == '0')
        GTEST_SKIP() << "fs.protected_symlinks is off on this machine, so the kernel follows "
                        "the planted link; the case needs it on (it is on by default in Debian)";
    if (!canDropPrivileges())
        GTEST_SKIP() << "needs root to plant the link as another user";
    fs::create_directory(dir / "pub");
    fs::create_directory(dir / "secret");
    chmod((dir / "pub").c_str(), 01777);
    chmod((dir / "secret").c_str(), 0700);
    writeFile(dir / "secret" / "important.conf", oldBytes, 0600);
    fs::create_symlink("../secret/important.conf", dir / "pub" / "ring.png");
    lchown((dir / "pub" / "ring.png").c_str(), unprivilegedUser, unprivilegedUser);
    const Snapshot before = snapshot(dir);
    const RunResult result = run({"frame", "--tick", "5", "-o", "@/pub/ring.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "copperstar-capture: cannot write " +
                              (dir / "pub" / "ring.png").string() + ": Permission denied\n");
    EXPECT_EQ(snapshot(dir), before);
}

// A movie too large for the free space of its file system is refused before anything is
// written, with both figures; here about 63 PB of raw frames.
TEST_F(CaptureTool, AMovieThatCannotFitIsRefusedBeforeWriting) {
    const std::vector<std::string> huge{"movie",   "--raw", "--ticks",  "4294967295",
                                        "--scale", "8",     "--aspect", "-o"};
    const std::string needs = "No space left on device (it needs 63331869745152000 bytes, the "
                              "file system has ";
    for (const std::string output : {"@/m.rgb", "-"}) {
        SCOPED_TRACE(output);
        std::vector<std::string> args = huge;
        args.push_back(output);
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 1);
        const std::string shown = output == "-" ? "standard output" : (dir / "m.rgb").string();
        EXPECT_EQ(result.err.rfind("copperstar-capture: cannot write " + shown + ": " + needs, 0),
                  0u)
            << result.err;
        EXPECT_TRUE(result.err.ends_with(" free)\n")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_TRUE(result.out.empty());
        EXPECT_TRUE(written().empty());
    }
}

// A small tmpfs of the test's own, nearly full: every output that does not fit fails before an
// old byte is overwritten, whether it replaces the file, is written into a hard-linked file or
// into another owner's file in place, or is a raw movie written straight in.
TEST_F(CaptureTool, ANearlyFullFileSystemLeavesTheOldContents) {
    const fs::path small = root / "small";
    fs::create_directory(small);
    if (!canDropPrivileges() || mount("copperstar-test", small.c_str(), "tmpfs",
                                      MS_NOSUID | MS_NODEV, "size=512k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "): the full-disk cases need root and a mount of their own";
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    struct Case {
        const char* name;
        Prepare prepare;
        std::vector<std::string> args;
        std::string reason;
    };
    auto linked = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0644);
        fs::create_hard_link(d / "f.png", d / "g.png");
    };
    const std::vector<Case> cases{
        {"own file, replaced",
         [](const fs::path& d, uid_t) { writeFile(d / "f.png", oldBytes, 0644); },
         {"frame", "--tick", "5", "--scale", "8", "-o", "@/f.png"},
         "No space left on device"},
        {"hard-linked file",
         linked,
         {"frame", "--tick", "5", "--scale", "8", "-o", "@/f.png"},
         "No space left on device"},
        {"another owner's file, in place",
         [](const fs::path& d, uid_t) {
             writeFile(d / "f.png", oldBytes, 0666);
             lchown((d / "f.png").c_str(), otherUser, otherUser);
         },
         {"frame", "--tick", "5", "--scale", "8", "-o", "@/f.png"},
         "No space left on device"},
        {"raw movie into a hard-linked file",
         linked,
         {"movie", "--raw", "--ticks", "2", "-o", "@/f.png.rgb"},
         "No space left on device (it needs 384000 bytes, the file system has "},
    };
    for (const uid_t user : {uid_t(0), unprivilegedUser}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (user == 0 ? ", as root" : ", as a user"));
            for (const auto& entry : fs::directory_iterator(small))
                fs::remove_all(entry.path());
            c.prepare(small, user);
            if (c.args[0] == "movie")
                fs::rename(small / "f.png", small / "f.png.rgb");
            for (const auto& item : fs::directory_iterator(small))
                if (fs::is_regular_file(item.path()) && !fs::is_symlink(item.path())) {
                    struct stat info {};
                    lstat(item.path().c_str(), &info);
                    if (info.st_uid == 0)
                        lchown(item.path().c_str(), user, user);
                }
            chown(small.c_str(), user, user);
            // Fill it to 12 KiB short of full: the new frame takes over 30 KiB.
            struct statvfs system {};
            ASSERT_EQ(statvfs(small.c_str(), &system), 0);
            const uint64_t free = uint64_t(system.f_bavail) * system.f_frsize;
            ASSERT_GT(free, 12288u);
            std::ofstream(small / "filler", std::ios::binary)
                << std::string(std::size_t(free - 12288), 'x');
            const Snapshot before = snapshot(small);

            std::vector<std::string> args = c.args;
            args.back().replace(0, 1, small.string());
            RunSetting setting;
            setting.user = user;
            const RunResult result = run(args, setting);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(result.err.rfind(
                          "copperstar-capture: cannot write " + args.back() + ": " + c.reason, 0),
                      0u)
                << result.err;
            EXPECT_EQ(snapshot(small), before);
        }
    }
}

// Standard streams closed at the start never receive a message or the output: the warning of
// --step 1 stays out of the GIF, whichever of descriptors 0-2 were closed, for a new file and
// for one written in place; "-" with standard output closed is an error.
TEST_F(CaptureTool, ClosedStandardStreamsGetNothingAndTakeNothing) {
    const std::vector<std::string> warned{"movie", "--step", "1", "--ticks", "20", "-o"};
    std::vector<std::string> args = warned;
    args.push_back("@/ref.gif");
    const RunResult reference = run(args);
    ASSERT_EQ(reference.status, 0);
    ASSERT_NE(reference.err.find("warning"), std::string::npos);
    const std::string expected = readText(dir / "ref.gif");
    for (unsigned closed = 1; closed < 8; ++closed) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "closed mask " << closed << (inPlace ? ", in place" : ""));
            fs::remove(dir / "o.gif");
            fs::remove(dir / "g.gif");
            if (inPlace) {
                writeFile(dir / "o.gif", oldBytes, 0644);
                fs::create_hard_link(dir / "o.gif", dir / "g.gif");
            }
            args = warned;
            args.push_back("@/o.gif");
            RunSetting setting;
            setting.closed = closed;
            const RunResult result = run(args, setting);
            EXPECT_EQ(result.status, 0) << result.err;
            const std::string got = readText(dir / "o.gif");
            EXPECT_EQ(got.find("copperstar-capture"), std::string::npos);
            EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size();
        }
    }
    RunSetting noOutput;
    noOutput.closed = 2;
    const RunResult result = run({"frame", "--tick", "5", "-o", "-"}, noOutput);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "copperstar-capture: cannot write standard output: Bad file descriptor\n");
}

// A reader that goes away ends the tool by SIGPIPE, quietly, as it ends cat; where SIGPIPE is
// ignored, the broken pipe is one line and status 1. Nothing is left behind either way.
TEST_F(CaptureTool, AReaderThatGoesAwayEndsTheToolBySigpipe) {
    // Raw frames, and a video streamed through FFmpeg's muxer.
    const std::pair<const char*, bool> cases[] = {
        {"raw", false}, {"raw", true}, {"mkv", false}, {"mkv", true}};
    for (const auto& [format, ignored] : cases) {
        SCOPED_TRACE(std::string(format) +
                     (ignored ? ", SIGPIPE ignored" : ", SIGPIPE as it comes"));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::freopen((root / "stderr").c_str(), "wb", stderr);
            if (ignored)
                signal(SIGPIPE, SIG_IGN);
            std::vector<std::string> args{"movie", "--format", format, "--ticks", "512", "-o", "-"};
            execCaptureTool(args);
        }
        close(pipeEnds[1]);
        char start[1000];
        std::size_t got = 0;
        while (got < sizeof start) {
            const ssize_t n = read(pipeEnds[0], start + got, sizeof start - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        close(pipeEnds[0]);
        EXPECT_EQ(got, sizeof start);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string err = readText(root / "stderr");
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_EQ(err, "copperstar-capture: cannot write standard output: Broken pipe\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
            EXPECT_TRUE(err.empty()) << err;
        }
        EXPECT_TRUE(written().empty());
    }
}

// assets over a folder of old files, one output failing: every old file is back as it was (the
// same inode for a replaced one, the old bytes for one written in place), nothing is left
// behind. Failing: a link to a full device (written first, as it cannot be taken back), a file
// the user may not write (refused at the open), and the last file failing to go in place after
// the others have (they are put back).
TEST_F(CaptureTool, AssetsOverOldFilesPutEveryOneBack) {
    static const char* const names[] = {"sphere.png",  "title.png", "background.png",
                                        "palette.gpl", "ring.obj",  "mesh.bin",
                                        "sphere.bin",  "title.rix", "palette.bin"};
    struct Case {
        const char* name;
        std::function<void(const fs::path& a)> spoil;
        RunSetting setting;
        bool asUser;
        std::string reason;
    };
    RunSetting failLast;
    failLast.environment.push_back("COPPERSTAR_CAPTURE_FAIL_PLACING=palette.bin");
    const std::vector<Case> cases{
        {"ring.obj a link to a full device",
         [this](const fs::path& a) {
             fs::remove(a / "ring.obj");
             makeNode(root / "full", 1, 7);
             fs::create_symlink(root / "full", a / "ring.obj");
         },
         {},
         false,
         "ring.obj: No space left on device"},
        {"ring.obj another owner's",
         [](const fs::path& a) { lchown((a / "ring.obj").c_str(), otherUser, otherUser); },
         {},
         true,
         "ring.obj: Permission denied"},
        {"the last one fails to go in place", nullptr, failLast, false,
         "palette.bin: Input/output error"},
        {"the last one fails to go in place, as a user", nullptr, failLast, true,
         "palette.bin: Input/output error"},
        {"the last one fails, ring.obj a link to a name not there yet",
         [](const fs::path& a) {
             fs::remove(a / "ring.obj");
             fs::create_symlink("made.obj", a / "ring.obj");
         },
         failLast, false, "palette.bin: Input/output error"},
    };
    for (const Case& c : cases) {
        if (c.asUser && !canDropPrivileges())
            continue;
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        const fs::path a = dir / "a";
        fs::create_directory(a);
        for (const char* name : names)
            writeFile(a / name, std::string("old ") + name + "\n", 0644);
        // One of them has another name too, so it is written in place.
        fs::create_hard_link(a / "title.rix", dir / "title-copy.rix");
        const uid_t user = c.asUser ? unprivilegedUser : 0;
        for (const auto& item : fs::recursive_directory_iterator(dir))
            lchown(item.path().c_str(), user, user);
        chown(dir.c_str(), user, user);
        if (c.spoil)
            c.spoil(a);
        const Snapshot before = snapshot(dir);
        struct stat replaced {};
        lstat((a / "sphere.png").c_str(), &replaced);

        RunSetting setting = c.setting;
        setting.user = user;
        const RunResult result = run({"assets", "-o", "@/a"}, setting);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "copperstar-capture: cannot write " + a.string() + "/" + c.reason + "\n");
        EXPECT_EQ(snapshot(dir), before);
        struct stat after {};
        lstat((a / "sphere.png").c_str(), &after);
        EXPECT_EQ(after.st_ino, replaced.st_ino);
    }
    // And when all goes well, every one is new, the hard-linked one under both names.
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::create_directory(dir / "a");
    for (const char* name : names)
        writeFile(dir / "a" / name, "old\n", 0644);
    fs::create_hard_link(dir / "a" / "title.rix", dir / "title-copy.rix");
    ASSERT_EQ(run({"assets", "-o", "@/a"}).status, 0);
    for (const char* name : names)
        EXPECT_NE(readText(dir / "a" / name), "old\n") << name;
    EXPECT_EQ(readText(dir / "title-copy.rix"), readText(dir / "a" / "title.rix"));
    EXPECT_EQ(written().size(), std::size(names) + 2);
}

} // namespace
} // namespace copperstar
