// Where copperstar-capture's bytes go: every kind of output, as root and as an ordinary user,
// and what is left when the run fails or is killed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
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
    int flags = 0;          // a regular file's inode flags that chattr sets
    bool operator==(const Entry&) const = default;
};

constexpr int chattrFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;

int inodeFlags(const fs::path& path) {
    int flags = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    if (fd >= 0)
        close(fd);
    return flags & chattrFlags;
}

// Sets inode flags of a file (as chattr +d, +A, +S do).
void setFileFlags(const fs::path& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int now = 0;
    ASSERT_TRUE(fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) << std::strerror(errno);
    now = (now & ~chattrFlags) | flags;
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &now), 0) << std::strerror(errno);
    close(fd);
}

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
            entry.flags = inodeFlags(item.path());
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
    // What another program does to the folder while the tool waits to put the file pausedAt
    // in place; the folder as it is then is what a failing run must leave.
    std::function<void(const fs::path& dir)> during;
    std::string pausedAt;
};

using Prepare = std::function<void(const fs::path& dir, uid_t user)>;

// The case with another program's change to the folder while the tool waits to place name.
OutputCase whilePlacing(OutputCase c, std::string name,
                        std::function<void(const fs::path& dir)> during) {
    c.during = std::move(during);
    c.pausedAt = std::move(name);
    return c;
}

// The append-only and immutable flags of a folder (as chattr +a, +i sets them).
void setFolderFlags(const fs::path& folder, int flags) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    int now = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &now), 0) << std::strerror(errno);
    now = (now & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
    ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &now), 0) << std::strerror(errno);
    close(fd);
}

// Saves bytes under name as a careful program does: a file of its own renamed over the name.
void saveOver(const fs::path& name, const std::string& bytes) {
    const fs::path draft = name.parent_path() / "draft.tmp";
    std::ofstream(draft, std::ios::binary) << bytes;
    fs::rename(draft, name);
}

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
            std::move(reader),
            {},
            {}};
}

// A file-size limit, and without unnamed temporary files (as on a file system without
// O_TMPFILE).
RunSetting sizeLimit(rlim_t bytes, bool noUnnamedFiles) {
    RunSetting setting;
    setting.fileSizeLimit = bytes;
    if (noUnnamedFiles)
        setting.environment.push_back("COPPERSTAR_CAPTURE_NO_TMPFILE=1");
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

// Gives a file the ACL user::rw-,user:NAMED:rw-,group::---,mask::rw-,other::---, in the form
// the kernel keeps it (the attribute system.posix_acl_access: a version, then tag, permissions
// and id of each entry, in the order of their tags).
void setAcl(const fs::path& path, uint32_t named) {
    struct AclEntry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    constexpr uint32_t none = 0xffffffffu;
    const AclEntry entries[] = {
        {1, 6, none}, {2, 6, named}, {4, 0, none}, {16, 6, none}, {32, 0, none}};
    std::string value(4, '\0');
    value[0] = 2; // the version
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    EXPECT_EQ(setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0)
        << std::strerror(errno);
}

std::vector<OutputCase> outputCases(const fs::path& dir) {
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
        setAcl(d / "f.png", otherUser);
    };
    // Another owner's 0600 file whose ACL lets the user write it: the kernel says yes, and it
    // is written in place, the ACL as it was.
    auto othersWithAcl = [](const fs::path& d, uid_t) {
        writeFile(d / "f.png", oldBytes, 0600);
        lchown((d / "f.png").c_str(), otherUser, otherUser);
        setAcl(d / "f.png", unprivilegedUser);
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
    // Folders to 4,080 bytes of path: the name fits the kernel's limit, a name of 21 beside it
    // would not.
    fs::path deep;
    for (std::size_t length = dir.string().size() + 1; length < 4080;
         length = dir.string().size() + 1 + deep.string().size())
        deep /= std::string(std::min<std::size_t>(249, 4080 - length - (deep.empty() ? 0 : 1)),
                            char('a' + deep.string().size() % 26));
    RunSetting appending;
    appending.appendOutput = true;
    appending.standardOutput = "@/f.png";
    return {
        outputCase("new file", nullptr, "@/new.png", 0, 0, {"new.png"}),
        outputCase("regular file", plain, "@/f.png", 0, 0, {"f.png"}),
        outputCase("regular file, no unnamed temporary files", plain, "@/f.png", 0, 0, {"f.png"},
                   "", "", named),
        outputCase("new file, no unnamed temporary files", nullptr, "@/new.png", 0, 0, {"new.png"},
                   "", "", named),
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
        outputCase("/dev/stdout, as -", nullptr, "/dev/stdout", 0, 0, {}),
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
        outputCase("disk full, no unnamed temporary files", plain, "@/f.png", 1, 1, {},
                   "File too large", "", sizeLimit(2048, true)),
        // What another program does meanwhile, and folders that keep their names.
        whilePlacing(outputCase("a file saved under the name meanwhile is kept", plain, "@/f.png",
                                1, 1, {},
                                "File exists (another file took the name while this one was "
                                "written; it is kept)"),
                     "f.png", [](const fs::path& d) { saveOver(d / "f.png", "theirs\n"); }),
        whilePlacing(outputCase("a new name made meanwhile is kept", nullptr, "@/new.png", 1, 1, {},
                                "File exists"),
                     "new.png", [](const fs::path& d) { saveOver(d / "new.png", "theirs\n"); }),
        whilePlacing(outputCase("a new name made meanwhile is kept, no unnamed temporary files",
                                nullptr, "@/new.png", 1, 1, {}, "File exists", "", named),
                     "new.png", [](const fs::path& d) { saveOver(d / "new.png", "theirs\n"); }),
        whilePlacing(
            outputCase(
                "a file that took a link's name meanwhile is kept on failure",
                [](const fs::path& d, uid_t) { fs::create_symlink("made.png", d / "link.png"); },
                "@/link.png", 1, 1, {}, "File too large", "", sizeLimit(2048, false)),
            "made.png", [](const fs::path& d) { saveOver(d / "made.png", "theirs\n"); }),
        // Decided when placed: what the file is then is what is kept.
        whilePlacing(outputCase("a chmod 600 meanwhile is kept", plain, "@/f.png", 0, 0, {"f.png"}),
                     "f.png", [](const fs::path& d) { chmod((d / "f.png").c_str(), 0600); }),
        whilePlacing(outputCase("a link added meanwhile: both names get it", plain, "@/f.png", 0, 0,
                                {"f.png", "g.png"}),
                     "f.png",
                     [](const fs::path& d) { fs::create_hard_link(d / "f.png", d / "g.png"); }),
        whilePlacing(
            outputCase("an attribute set meanwhile is kept", plain, "@/f.png", 0, 0, {"f.png"}),
            "f.png",
            [](const fs::path& d) {
                setxattr((d / "f.png").c_str(), "user.origin", "kept", 4, 0);
            }),
        whilePlacing(outputCase("an ACL set meanwhile is kept", plain, "@/f.png", 0, 0, {"f.png"}),
                     "f.png", [](const fs::path& d) { setAcl(d / "f.png", otherUser); }),
        whilePlacing(
            outputCase("inode flags set meanwhile are kept", plain, "@/f.png", 0, 0, {"f.png"}),
            "f.png",
            [](const fs::path& d) { setFileFlags(d / "f.png", FS_NODUMP_FL | FS_NOATIME_FL); }),
        outputCase("own file with inode flags keeps them",
                   [plain](const fs::path& d, uid_t user) {
                       plain(d, user);
                       setFileFlags(d / "f.png", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL);
                   },
                   "@/f.png", 0, 0, {"f.png"}),
        whilePlacing(outputCase("a file deleted meanwhile: its name taken fresh", plain, "@/f.png",
                                0, 0, {"f.png"}),
                     "f.png", [](const fs::path& d) { fs::remove(d / "f.png"); }),
        whilePlacing(outputCase("a file deleted meanwhile, no unnamed temporary files", plain,
                                "@/f.png", 0, 0, {"f.png"}, "", "", named),
                     "f.png", [](const fs::path& d) { fs::remove(d / "f.png"); }),
        whilePlacing(outputCase("a file saved over it meanwhile, no unnamed temporary files: "
                                "both kept",
                                plain, "@/f.png", 1, 1, {},
                                "File exists (another file took the name while this one was "
                                "written; it is kept, and the new one is beside it as *",
                                "", named),
                     "f.png", [](const fs::path& d) { saveOver(d / "f.png", "theirs\n"); }),
        outputCase("file in an append-only folder, written in place",
                   [plain](const fs::path& d, uid_t user) {
                       plain(d, user);
                       lchown(d.c_str(), user, user); // before the flag, which keeps the owner
                       setFolderFlags(d, FS_APPEND_FL);
                   },
                   "@/f.png", 0, 0, {"f.png"}),
        outputCase("new name in an append-only folder",
                   [](const fs::path& d, uid_t user) {
                       lchown(d.c_str(), user, user);
                       setFolderFlags(d, FS_APPEND_FL);
                   },
                   "@/new.png", 0, 0, {"new.png"}),
        whilePlacing(outputCase("folder made immutable meanwhile: written in place", plain,
                                "@/f.png", 0, 0, {"f.png"}),
                     "f.png", [](const fs::path& d) { setFolderFlags(d, FS_IMMUTABLE_FL); }),
        outputCase(
            "new name in a folder whose path is near the limit, no unnamed temporary files",
            [deep](const fs::path& d, uid_t) { fs::create_directories(d / deep); },
            "@/" + deep.string() + "/n.png", 0, 0, {deep.string() + "/n.png"}, "", "", named),
        outputCase("into the file that standard output appends to (>>)", plain, "@/f.png", 0, 0,
                   {"f.png"}, "", "", appending),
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
        for (const OutputCase& c : outputCases(dir)) {
            SCOPED_TRACE(testing::Message() << c.name << (user == 0 ? ", as root" : ", as a user"));
            setFolderFlags(dir, 0);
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
            Snapshot before = snapshot(dir);

            RunSetting setting = c.setting;
            setting.user = user;
            if (c.during) {
                setting.environment.push_back("COPPERSTAR_CAPTURE_PAUSE_PLACING=" + c.pausedAt);
                setting.whilePaused = [&](pid_t) {
                    c.during(dir);
                    before = snapshot(dir);
                };
            }
            const RunResult result =
                run({"frame", "--tick", "5", "--scale", "8", "-o", c.output}, setting);
            // A named staging file (no O_TMPFILE) is there while the tool waits to place it; it
            // stays only where the message says so.
            for (auto at = before.begin(); at != before.end();)
                at = at->first.starts_with(".copperstar-") &&
                             result.err.find("beside it as " + at->first) == std::string::npos
                         ? before.erase(at)
                         : std::next(at);
            {}
            const std::string got = reader ? reader->finish() : "";
            const int status = user == 0 ? c.status : c.userStatus;
            EXPECT_EQ(result.status, status) << result.err;
            if (result.status != status)
                continue;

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
                if (c.output == "/dev/stdout") {
                    EXPECT_TRUE(result.out == frame) << "standard output got " << result.out.size();
                }
            } else {
                // A reason ending in '*' is the start of the message (a name it chose follows).
                const std::string& reason = user == 0 ? c.reason : c.userReason;
                const std::string line = "copperstar-capture: cannot write " + dir.string() +
                                         c.output.substr(1) + ": " + reason + "\n";
                if (reason.ends_with('*'))
                    EXPECT_EQ(result.err.rfind(line.substr(0, line.size() - 2), 0), 0u)
                        << result.err;
                else
                    EXPECT_EQ(result.err, line);
            }
            // The right bytes where they belong, no temporary file, nothing else touched, and
            // every device, FIFO and socket still what it was.
            const Snapshot after = snapshot(dir);
            EXPECT_EQ(after.size(), expected.size());
            for (const auto& [name, entry] : expected) {
                EXPECT_TRUE(after.contains(name)) << name << " is gone";
                if (!after.contains(name))
                    continue;
                const Entry& now = after.at(name);
                EXPECT_EQ(now.mode, entry.mode) << name;
                EXPECT_EQ(now.owner, entry.owner) << name;
                EXPECT_EQ(now.group, entry.group) << name;
                EXPECT_EQ(now.links, entry.links) << name;
                EXPECT_EQ(now.device, entry.device) << name;
                EXPECT_EQ(now.attributes, entry.attributes) << name;
                EXPECT_EQ(now.flags, entry.flags) << name;
                EXPECT_TRUE(now.content == entry.content)
                    << name << ": " << now.content.size() << " bytes, not " << entry.content.size();
            }
            for (const auto& [name, entry] : after)
                EXPECT_TRUE(expected.contains(name)) << "left behind: " << name;
        }
    }
    setFolderFlags(dir, 0);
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

// Killed by any signal while it writes, the tool leaves nothing behind, with unnamed
// temporary files or without (a named staging file, removed by the tool's handler); a signal
// that was ignored when it started stays ignored. Only SIGKILL leaves a named staging file.
TEST_F(CaptureTool, NoTemporaryFileSurvivesASignal) {
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN + 3};
    struct Case {
        int signalNumber;
        bool noUnnamedFiles;
        bool ignored = false;
    };
    std::vector<Case> cases;
    for (int s : signals)
        cases.push_back({s, true});
    cases.push_back({SIGKILL, false});
    cases.push_back({SIGTERM, false});
    cases.push_back({SIGRTMIN + 3, true, true});
    cases.push_back({SIGUSR1, false, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << strsignal(c.signalNumber) << (c.noUnnamedFiles ? ", no O_TMPFILE" : "")
                     << (c.ignored ? ", ignored" : ""));
        // A GIF, so that the run fits in any free space: a raw movie this long would be
        // refused for its size before it began.
        const fs::path target = dir / "m.gif";
        const pid_t child = fork();
        if (child == 0) {
            if (c.noUnnamedFiles)
                setenv("COPPERSTAR_CAPTURE_NO_TMPFILE", "1", 1);
            signal(c.signalNumber, c.ignored ? SIG_IGN : SIG_DFL);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::freopen((root / "stderr").c_str(), "wb", stderr);
            execl(COPPERSTAR_CAPTURE_TOOL, COPPERSTAR_CAPTURE_TOOL, "movie", "--scale", "8",
                  "--ticks", "1000000", "-o", target.c_str(), nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, c.signalNumber);
        int status = 0;
        if (c.ignored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended by an ignored signal";
            kill(child, SIGKILL);
        }
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.ignored ? SIGKILL : c.signalNumber);
        const std::set<std::string> left = written();
        if (c.ignored && c.noUnnamedFiles) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(left.begin()->starts_with(".copperstar-")) << *left.begin();
            fs::remove(dir / *left.begin());
        } else {
            EXPECT_TRUE(left.empty()) << *left.begin();
        }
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
    // Without O_TMPFILE a new name is made at the start: it goes again.
    const std::pair<std::string, bool> outputs[] = {
        {"@/m.rgb", false}, {"-", false}, {"@/m.rgb", true}};
    for (const auto& [output, noUnnamedFiles] : outputs) {
        SCOPED_TRACE(output + (noUnnamedFiles ? ", no O_TMPFILE" : ""));
        std::vector<std::string> args = huge;
        args.push_back(output);
        const RunResult result = run(args, sizeLimit(0, noUnnamedFiles));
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

// A raw movie is staged like every output: SIGINT, SIGTERM or SIGHUP while it is written into a
// file with two links (run with job control, so that SIGINT is not ignored) leaves both links
// with their old bytes and their old allocation, with unnamed staging files or named ones.
TEST_F(CaptureTool, ASignalDuringARawMovieLeavesTheOldFile) {
    for (const bool noUnnamedFiles : {false, true})
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message()
                         << strsignal(number) << (noUnnamedFiles ? ", no O_TMPFILE" : ""));
            writeFile(dir / "m.rgb", std::string(3000, 'o'), 0644);
            fs::create_hard_link(dir / "m.rgb", dir / "n.rgb");
            struct stat before {};
            ASSERT_EQ(stat((dir / "m.rgb").c_str(), &before), 0);
            const pid_t child = fork();
            if (child == 0) {
                setpgid(0, 0); // a job of its own, as a shell with job control starts it
                signal(SIGINT, SIG_DFL);
                if (noUnnamedFiles)
                    setenv("COPPERSTAR_CAPTURE_NO_TMPFILE", "1", 1);
                std::freopen((root / "stderr").c_str(), "wb", stderr);
                execl(COPPERSTAR_CAPTURE_TOOL, COPPERSTAR_CAPTURE_TOOL, "movie", "--raw", "--scale",
                      "2", "--ticks", "1000", "-o", (dir / "m.rgb").c_str(), nullptr);
                _exit(127);
            }
            // Signalled once it has written part of the 768 MB.
            for (int wait = 0; wait < 2000; ++wait) {
                bool started = false;
                for (const auto& entry : fs::directory_iterator(dir))
                    started = started || entry.path().filename().string().starts_with(".copp");
                if (started || (noUnnamedFiles == false && wait > 20))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            kill(child, number);
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number)
                << "status " << status << " (ended before the signal?)";
            struct stat after {};
            ASSERT_EQ(stat((dir / "m.rgb").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_blocks, before.st_blocks);
            EXPECT_EQ(readText(dir / "m.rgb"), std::string(3000, 'o'));
            EXPECT_EQ(readText(dir / "n.rgb"), std::string(3000, 'o'));
            EXPECT_EQ(written(), (std::set<std::string>{"m.rgb", "n.rgb"}));
            fs::remove(dir / "m.rgb");
            fs::remove(dir / "n.rgb");
        }
}

// When placing fails after a file's new length was reserved, the reservation goes: the old file
// keeps its bytes and its allocation. A disk that fills while the output is written says what
// was written and what was free, not an estimate; nothing of the output is left.
TEST_F(CaptureTool, AFailureLateReleasesWhatWasReservedAndSaysWhatWasWritten) {
    writeFile(dir / "f.png", std::string(3000, 'o'), 0644);
    fs::create_hard_link(dir / "f.png", dir / "g.png");
    struct stat before {};
    ASSERT_EQ(stat((dir / "f.png").c_str(), &before), 0);
    RunSetting failing;
    failing.environment = {"COPPERSTAR_CAPTURE_FAIL_REWRITE=f.png"};
    RunResult result = run({"frame", "--tick", "5", "--scale", "8", "-o", "@/f.png"}, failing);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("copperstar-capture: cannot write " + (dir / "f.png").string() +
                                   ": No space left on device (",
                               0),
              0u)
        << result.err;
    struct stat after {};
    ASSERT_EQ(stat((dir / "f.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readText(dir / "g.png"), std::string(3000, 'o'));

    for (const char* name : {"m.gif", "m.mkv", "f.png"}) {
        SCOPED_TRACE(name);
        RunSetting full;
        full.environment = {"COPPERSTAR_CAPTURE_FULL_AFTER=20000"};
        std::vector<std::string> args{"movie", "--ticks", "40", "-o", std::string("@/") + name};
        if (std::string(name) != "m.gif")
            args.insert(args.begin() + 3, {"--size", "640x480"});
        result = run(args, full);
        EXPECT_EQ(result.status, 1);
        const std::string start = "copperstar-capture: cannot write " + (dir / name).string() +
                                  ": No space left on device (";
        EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
        uint64_t written = 0, free = 0;
        EXPECT_EQ(std::sscanf(result.err.c_str() + std::min(start.size(), result.err.size()),
                              "%" SCNu64 " bytes written, the file system had %" SCNu64 " free",
                              &written, &free),
                  2)
            << result.err;
        EXPECT_GT(written, 20000u);
        EXPECT_GT(free, 0u);
        EXPECT_EQ(readText(dir / "g.png"), std::string(3000, 'o'));
    }
    EXPECT_EQ(written(), (std::set<std::string>{"f.png", "g.png"}));
}

// assets opens its files in the folder by its descriptor: a folder whose path is near the
// longest the kernel takes, where the folder's path and a file's name together are longer, is
// written all the same.
TEST_F(CaptureTool, AssetsGoIntoAFolderNearTheLongestPath) {
    fs::path deep = dir;
    while (deep.string().size() < 4088)
        deep /= std::string(std::min<std::size_t>(200, 4088 - deep.string().size() - 1), 'd');
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size() + std::strlen("/background.png"), std::size_t(PATH_MAX));
    const RunResult result = run({"assets", "-o", deep.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    const int folder = open(deep.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (const char* name : {"sphere.png", "background.png", "palette.bin", "ring.obj"}) {
        struct stat info {};
        EXPECT_EQ(fstatat(folder, name, &info, 0), 0) << name;
        EXPECT_GT(info.st_size, 0) << name;
    }
    close(folder);
}

// The shipped program reads no fault hook: only the test build's copy of it does.
TEST_F(CaptureTool, TheShippedToolHasNoFaultHooks) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("COPPERSTAR_CAPTURE_FAIL_PLACING", "f.png", 1);
        setenv("COPPERSTAR_CAPTURE_NO_TMPFILE", "1", 1);
        std::freopen((root / "stderr").c_str(), "wb", stderr);
        execl(COPPERSTAR_SHIPPED_CAPTURE_TOOL, COPPERSTAR_SHIPPED_CAPTURE_TOOL, "frame", "--tick",
              "1", "-o", (dir / "f.png").c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(root / "stderr");
    EXPECT_EQ(written(), std::set<std::string>{"f.png"});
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
    // A file written in place is staged beside it, not in $TMPDIR: a full $TMPDIR is no matter.
    for (const auto& entry : fs::directory_iterator(small))
        fs::remove_all(entry.path());
    struct statvfs system {};
    ASSERT_EQ(statvfs(small.c_str(), &system), 0);
    std::ofstream(small / "filler", std::ios::binary)
        << std::string(std::size_t(system.f_bfree * system.f_frsize), 'x');
    writeFile(dir / "f.png", oldBytes, 0644);
    fs::create_hard_link(dir / "f.png", dir / "g.png");
    RunSetting setting;
    setting.environment.push_back("TMPDIR=" + small.string());
    const RunResult result =
        run({"frame", "--tick", "5", "--scale", "8", "-o", "@/f.png"}, setting);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(readText(dir / "f.png"), oldBytes);
    EXPECT_EQ(readText(dir / "g.png"), readText(dir / "f.png"));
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

// A file whose absolute path is longer than the kernel takes in one (PATH_MAX), reached through
// a link whose target is shorter: replaced as any file of ours is, a new inode under the name.
TEST_F(CaptureTool, AFileBeyondTheLongestPathIsReplaced) {
    std::vector<std::string> parts;
    std::vector<int> folders{open(dir.c_str(), O_PATH | O_DIRECTORY)};
    std::string relative;
    for (std::size_t left = 4106 - dir.string().size(); left > 0;) {
        parts.push_back(std::string(std::min<std::size_t>(left, 200), char('a' + parts.size())));
        left -= parts.back().size() + (left > parts.back().size() ? 1 : 0);
        ASSERT_EQ(mkdirat(folders.back(), parts.back().c_str(), 0755), 0) << std::strerror(errno);
        folders.push_back(openat(folders.back(), parts.back().c_str(), O_PATH | O_DIRECTORY));
        relative += parts.back() + "/";
    }
    ASSERT_GT(dir.string().size() + relative.size(), std::size_t(PATH_MAX));
    fs::create_symlink(relative + "f.png", dir / "link.png");
    const std::vector<uid_t> users =
        canDropPrivileges() ? std::vector<uid_t>{0, unprivilegedUser} : std::vector<uid_t>{0};
    for (const uid_t user : users) {
        SCOPED_TRACE(user == 0 ? "as root" : "as a user");
        writeFile(dir / "link.png", oldBytes, 0644);
        for (const int folder : folders)
            fchownat(folder, "", user, user, AT_EMPTY_PATH);
        fchownat(folders.back(), "f.png", user, user, 0);
        struct stat before {};
        ASSERT_EQ(stat((dir / "link.png").c_str(), &before), 0);
        RunSetting setting;
        setting.user = user;
        const RunResult result = run({"frame", "--tick", "5", "-o", "@/link.png"}, setting);
        EXPECT_EQ(result.status, 0) << result.err;
        struct stat after {};
        ASSERT_EQ(stat((dir / "link.png").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
        EXPECT_NE(readText(dir / "link.png"), oldBytes);
        EXPECT_EQ(after.st_mode & 07777, 0644u);
    }
    unlinkat(folders.back(), "f.png", 0);
    for (std::size_t i = parts.size(); i-- > 0;) {
        close(folders[i + 1]);
        unlinkat(folders[i], parts[i].c_str(), AT_REMOVEDIR);
    }
    close(folders[0]);
}

// Old files of the assets folder a, one of them (title.rix) with a second name beside it.
const char* const assetNames[] = {"sphere.png",  "title.png", "background.png",
                                  "palette.gpl", "ring.obj",  "mesh.bin",
                                  "sphere.bin",  "title.rix", "palette.bin"};

void makeOldAssets(const fs::path& dir) {
    fs::create_directory(dir / "a");
    for (const char* name : assetNames)
        writeFile(dir / "a" / name, std::string("old ") + name + "\n", 0644);
    fs::create_hard_link(dir / "a" / "title.rix", dir / "title-copy.rix");
}

// A signal that comes while the set is put in place takes effect once all of it is in: every
// file is new and no temporary name is left, whichever signal and wherever it comes.
TEST_F(CaptureTool, ASignalWhileAssetsArePlacedLeavesTheWholeNewSet) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
        for (const char* at : {"title.png", "title.rix", "palette.bin"}) {
            SCOPED_TRACE(testing::Message() << strsignal(signalNumber) << " at " << at);
            fs::remove_all(dir);
            fs::create_directory(dir);
            makeOldAssets(dir);
            RunSetting setting;
            setting.environment.push_back(std::string("COPPERSTAR_CAPTURE_PAUSE_PLACING=") + at);
            setting.whilePaused = [&](pid_t tool) { kill(tool, signalNumber); };
            const RunResult result = run({"assets", "-o", "@/a"}, setting);
            EXPECT_EQ(result.status, 128 + signalNumber) << result.err;
            for (const char* name : assetNames)
                EXPECT_EQ(readText(dir / "a" / name).rfind("old ", 0), std::string::npos) << name;
            EXPECT_EQ(readText(dir / "title-copy.rix"), readText(dir / "a" / "title.rix"));
            EXPECT_EQ(written().size(), std::size(assetNames) + 2);
        }
    }
}

// What cannot be put back is said, one line a file: here the folder is made immutable just
// before the last file fails, so that no replaced file can take its name back.
TEST_F(CaptureTool, AssetsThatCannotBePutBackAreReported) {
    makeOldAssets(dir);
    RunSetting setting;
    setting.environment = {"COPPERSTAR_CAPTURE_PAUSE_PLACING=palette.bin",
                           "COPPERSTAR_CAPTURE_FAIL_PLACING=palette.bin"};
    setting.whilePaused = [&](pid_t) { setFolderFlags(dir / "a", FS_IMMUTABLE_FL); };
    const RunResult result = run({"assets", "-o", "@/a"}, setting);
    setFolderFlags(dir / "a", 0);
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(result.err.substr(at, end - at));
    ASSERT_EQ(lines.size(), 8u) << result.err;
    EXPECT_EQ(lines[0], "copperstar-capture: cannot write " + (dir / "a" / "palette.bin").string() +
                            ": Input/output error");
    // The seven replaced before it (title.rix, written in place, got its old bytes back).
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string start =
            "copperstar-capture: cannot put back " + (dir / "a" / assetNames[i - 1]).string() +
            ": Operation not permitted; it holds the new contents; the old file is beside it as "
            ".copperstar-";
        EXPECT_EQ(lines[i].rfind(start, 0), 0u) << lines[i];
    }
    EXPECT_EQ(readText(dir / "a" / "title.rix"), "old title.rix\n");
}

} // namespace
} // namespace copperstar
