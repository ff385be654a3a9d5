/*
 * Builds the settings file's default path, and reads and applies such a file. readConfigFile loads
 * a bounded amount of text and hands it to applyConfigText, which takes it line by line, passes
 * each name and value to applySetting and gathers warnings instead of stopping. The caller's
 * options change in place, one accepted line at a time, so good lines around a bad one still
 * count. A failed read returns before any setting is applied.
 */
#include "desktop/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console_text.h"

namespace copperstar {

namespace {

constexpr std::size_t maxConfigBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
    // Trimming '\r' as well lets files with CRLF line ends work.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string defaultConfigPath(const char* xdgConfigHome, const char* home) {
    std::string folder;
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        folder = xdgConfigHome;
    } else if (home != nullptr && home[0] != '\0') {
        folder = home;
        folder += "/.config";
    } else {
        return {};
    }
    folder += "/copperstar/copperstar.conf";
    return folder;
}

std::vector<std::string> applyConfigText(std::string_view text, std::string_view fileName,
                                         const char* home, DesktopOptions& options) {
    std::vector<std::string> warnings;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Without the npos case, end + 1 would wrap to 0 and the last line would be read again for
        // ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so warnings give the line's real
        // place in the file.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // Texts built by appending: GCC 12's -Wrestrict takes an operator+ of a literal and
        // a temporary for an overlapping copy (a false positive of its standard library).
        auto quotedText = [](std::string_view text) {
            std::string q(1, '\'');
            q += escapeForTerminal(text);
            q += '\'';
            return q;
        };
        auto warn = [&](const std::string& what) {
            std::string w = escapeForTerminal(fileName);
            w += ':';
            w += std::to_string(number);
            w += ": ";
            w += what;
            warnings.push_back(std::move(w));
        };
        // Only the first '=' splits the line, so a value may itself contain one.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            warn(quotedText(line) += ": give NAME = VALUE");
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, equals));
        std::string value(trimmed(line.substr(equals + 1)));
        // Dropping just the '~' keeps the slash: "~/shots" with home "/home/u" becomes
        // "/home/u/shots".
        if (name == "screenshot-dir" && value.starts_with("~/") && home != nullptr &&
            home[0] != '\0')
            value = std::string(home) + value.substr(1);
        // The setting is tried on a copy, so one that is refused cannot leave options half
        // changed.
        DesktopOptions changed = options;
        if (const std::optional<std::string> bad = applySetting(name, value, changed)) {
            // A known name is one of the options' own: shown as it is.
            std::string what =
                *bad == "unknown setting" ? "unknown setting " : std::string(name) + " ";
            what += *bad == "unknown setting" ? quotedText(name) : *bad;
            warn(what);
            continue;
        }
        options = changed;
    }
    return warnings;
}

ConfigRead readConfigFile(const std::string& path, const char* home, DesktopOptions& options) {
    ConfigRead read;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) {
        read.error = errno;
        return read;
    }
    // The one byte beyond the limit shows that a file is too long: n reaches 65537 only then.
    std::string text(maxConfigBytes + 1, '\0');
    const std::size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(f);
    if (failed) {
        read.error = error != 0 ? error : EIO;
        return read;
    }
    read.found = true;
    text.resize(n);
    if (n > maxConfigBytes) {
        text.resize(maxConfigBytes);
        read.warnings.push_back(escapeForTerminal(path) +
                                ": longer than 64 KiB: the rest is not read");
        // The last line may be cut: it is not read either.
        const std::size_t lastEnd = text.rfind('\n');
        // Keeps everything up to the last newline; with no newline in the first 64 KiB, nothing is
        // applied.
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    std::vector<std::string> warnings = applyConfigText(text, path, home, options);
    read.warnings.insert(read.warnings.end(), warnings.begin(), warnings.end());
    return read;
}

} // namespace copperstar
