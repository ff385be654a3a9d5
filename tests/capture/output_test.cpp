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
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
    std::string content; // a regular file's bytes, a link's target
    bool operator==(const Entry&) const = default;
};

using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path& folder) {
    Snapshot entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        lstat(item.path().c_str(), &info);
        Entry entry{info.st_mode, info.st_uid, info.st_gid, info.st_nlink, info.st_rdev, {}};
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

std::vector<OutputCase> outputCases() {
    auto plain = [](const fs::path& d, uid_t) { writeFile(d / "f.png", oldBytes, 0644); };
    auto locked = [](const fs::path& d, uid_t user) {
        fs::create_directory(d / "locked");
        writeFile(d / "locked" / "w.png", oldBytes, 0666);
        lchown((d / "locked").c_str(), user, user);
        lchown((d / "locked" / "w.png").c_str(), user, user);
        chmod((d / "locked").c_str(), 0555);
    };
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
                        entry = {S_IFREG | 0644, user, user, 1, 0, {}};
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

} // namespace
} // namespace copperstar
