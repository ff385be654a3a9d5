// copperstar-capture run as a program, for the tests of what it writes and where.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace copperstar {

namespace fs = std::filesystem;

inline std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// How the tool is started.
struct RunSetting {
    rlim_t fileSizeLimit = 0; // > 0: every write past that many bytes fails, like a full disk
    uid_t user = 0;           // != 0: run as this user id (and group id), without privileges
    fs::path standardOutput;  // empty: a file of the fixture's, read back into RunResult::out
    std::vector<std::string> environment; // NAME=value added to the tool's environment
    unsigned closed = 0;       // bit n set: descriptor n (0-2) is closed when the tool starts
    bool appendOutput = false; // standard output opened for appending (">>"), not emptied
    // Called while the tool stops itself at a hook (COPPERSTAR_CAPTURE_PAUSE_PLACING); it goes
    // on afterwards.
    std::function<void(pid_t tool)> whilePaused;
};

// A user id with no account and no privileges, for runs as an ordinary user.
constexpr uid_t unprivilegedUser = 54321;

// In a child process: becomes the tool with args (its own name first); 127 where it cannot.
[[noreturn]] inline void execCaptureTool(std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(COPPERSTAR_CAPTURE_TOOL)};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Whether this process may start the tool as another user.
inline bool canDropPrivileges() {
    return geteuid() == 0;
}

class CaptureTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string base = (fs::path(::testing::TempDir()) / "capture-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        root = base;
        fs::permissions(root, fs::perms(0755));
        dir = root / "out";
        fs::create_directory(dir);
    }
    void TearDown() override {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // Runs the tool with args ("@/" in an argument stands for the output folder).
    RunResult run(std::vector<std::string> args, RunSetting setting = {}) {
        for (std::string& arg : args)
            if (const std::size_t at = arg.find("@/"); at != std::string::npos)
                arg.replace(at, 1, dir.string());
        fs::path outPath =
            setting.standardOutput.empty() ? root / "stdout" : setting.standardOutput;
        if (outPath.string().starts_with("@/"))
            outPath = dir / outPath.string().substr(2);
        const fs::path errPath = root / "stderr";
        const pid_t child = fork();
        if (child == 0) {
            std::freopen(outPath.c_str(), setting.appendOutput ? "ab" : "wb", stdout);
            std::freopen(errPath.c_str(), "wb", stderr);
            umask(022);
            if (setting.fileSizeLimit > 0) {
                rlimit limit{setting.fileSizeLimit, setting.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (setting.user != 0 && (setgroups(0, nullptr) != 0 ||
                                      setresgid(setting.user, setting.user, setting.user) != 0 ||
                                      setresuid(setting.user, setting.user, setting.user) != 0))
                _exit(126);
            for (std::string& variable : setting.environment)
                putenv(variable.data());
            for (int fd = 0; fd <= 2; ++fd)
                if ((setting.closed & (1u << fd)) != 0)
                    close(fd);
            execCaptureTool(args);
        }
        int status = 0;
        while (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
            if (setting.whilePaused)
                setting.whilePaused(child);
            kill(child, SIGCONT);
        }
        RunResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (fs::is_regular_file(outPath)) // never read a device
            result.out = readText(outPath);
        result.err = readText(errPath);
        return result;
    }

    std::set<std::string> written() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.insert(entry.path().lexically_relative(dir).string());
        return names;
    }

    fs::path root;
    fs::path dir; // where the outputs go
};

} // namespace copperstar
