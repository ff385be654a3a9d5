// The windowed programs' settings file: its text's rules, and reading it through a loader.
#include "windowed/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "machine/console_text.h"
#include "windowed/quoting.h"

namespace copperstar {

namespace {

// Carriage return counts as a blank, so a file whose lines end in CR LF reads the same as one with
// plain LF ends.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    // The views returned by trimmed, beforeComment and applyConfigText's line splitting point into
    // the caller's text: nothing is copied until valueOf builds its string.
    const std::size_t first = text.find_first_not_of(" \t\r");
    // Text of blanks only must leave here: substr with npos as its start would throw
    // std::out_of_range.
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The text before a comment: a '#' at its start or after a blank.
std::string_view beforeComment(std::string_view text) {
    // A '#' inside a word is kept: "a#b" stays whole, while "a #b" gives "a " with its blank,
    // which the callers trim.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '#' && (i == 0 || blank(text[i - 1])))
            return text.substr(0, i);
    return text;
}

// The value counts only while error is empty. An empty value with no error is legal here; whether
// the setting accepts it is decided later by setValue.
struct LineValue {
    std::string value;
    std::string error; // a value that cannot be taken: why
};

// The value after a line's '=': quoted ("...", nothing but a comment after it) or plain, up to
// a comment.
LineValue valueOf(std::string_view rest) {
    // Trimming first lets the quote test look at the first character after the blanks that follow
    // '='.
    const std::string_view text = trimmed(rest);
    if (!text.starts_with('"'))
        return {std::string(trimmed(beforeComment(text))), {}};
    // The search starts at 1 to pass over the opening quote. There are no escapes: the next quote
    // always closes the value.
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos)
        return {{}, "give the closing quote"};
    // Two tests are needed. The first refuses words after the quote, as in "a" b. The second
    // refuses "a"#c: beforeComment sees the '#' at the start of its text and takes it for a
    // comment, but no blank separates it from the quote.
    if (!trimmed(beforeComment(text.substr(close + 1))).empty() ||
        (close + 1 < text.size() && !blank(text[close + 1])))
        return {{}, "give nothing but a comment after the closing quote"};
    return {std::string(text.substr(1, close - 1)), {}};
}

} // namespace

// An empty home counts as not known. The path is only put together here; whether the file exists
// shows when it is loaded.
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
                                         const char* home, HostOptions& options) {
    std::vector<std::string> warnings;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // After a last line without a newline the text becomes empty, which ends the loop. A file
        // ending in a newline gives no extra empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so that the warnings carry the line
        // number an editor shows.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        auto warn = [&](const std::string& what) {
            std::string w = shownText(fileName);
            w += ':';
            w += std::to_string(number);
            w += ": ";
            w += what;
            warnings.push_back(std::move(w));
        };
        // The '=' is looked for before any comment, so "fullscreen # a = b" is a line without a
        // value. The value itself is cut from the whole line below, because a '#' inside quotes
        // belongs to it.
        const std::size_t equals = beforeComment(line).find('=');
        if (equals == std::string_view::npos) {
            warn(quotedText(trimmed(beforeComment(line))) += ": give NAME = VALUE");
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, equals));
        LineValue value = valueOf(line.substr(equals + 1));
        const OptionSpec* entry = findOption(name);
        // The name is checked before the value's error, so a line wrong in both ways is reported
        // as an unknown setting.
        if (entry == nullptr || !entry->setting) {
            warn("unknown setting " + quotedText(name));
            continue;
        }
        if (!value.error.empty()) {
            std::string what(name);
            what += ": ";
            what += value.error;
            warn(what);
            continue;
        }
        // Only the '~' is replaced: with home "/home/u", "~/shots" becomes "/home/u/shots".
        // Without a home the value stays as written.
        if (OptionId(entry->id) == OptionId::screenshotDir && value.value.starts_with("~/") &&
            home != nullptr && home[0] != '\0')
            value.value = std::string(home) + value.value.substr(1);
        // The setting is tried on a copy, which replaces options only on success, so a refused
        // line cannot leave a half-made change.
        HostOptions changed = options;
        if (const std::optional<std::string> bad = applySetting(name, value.value, changed)) {
            std::string what(name);
            what += ' ';
            what += *bad;
            warn(what);
            continue;
        }
        options = changed;
    }
    return warnings;
}

ConfigText loadConfigText(const std::string& path) {
    ConfigText loaded;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        loaded.error = errno;
        return loaded;
    }
    // One byte more than the limit is asked for, so that readConfigFile can tell a file of exactly
    // 65536 bytes from a longer one.
    loaded.text.resize(maxConfigBytes + 1);
    const std::size_t n = std::fread(loaded.text.data(), 1, loaded.text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may set errno itself.
    const int error = errno;
    std::fclose(f);
    loaded.text.resize(n);
    if (failed) {
        // A failed read must not report 0, which readConfigFile takes as success.
        loaded.error = error != 0 ? error : EIO;
        loaded.text.clear();
    }
    return loaded;
}

ConfigRead readConfigFile(const std::string& path, const char* home, HostOptions& options,
                          ConfigLoader load) {
    ConfigRead read;
    ConfigText loaded = load(path);
    if (loaded.error != 0) {
        read.error = loaded.error;
        return read;
    }
    if (loaded.notRegular[0] != '\0') {
        std::string warning = shownText(path);
        warning += ": ";
        warning += loaded.notRegular;
        warning += ", not a regular file: not read";
        read.warnings.push_back(std::move(warning));
        return read;
    }
    read.found = true;
    std::string& text = loaded.text;
    if (text.size() > maxConfigBytes) {
        text.resize(maxConfigBytes);
        read.warnings.push_back(shownText(path) + ": longer than 64 KiB: the rest is not read");
        // The last line may be cut: it is not read either.
        const std::size_t lastEnd = text.rfind('\n');
        // Keeps the text through its last newline: "a=1\nb=" is cut to "a=1\n". With no newline in
        // the first 64 KiB nothing is left to apply.
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    std::vector<std::string> warnings = applyConfigText(text, path, home, options);
    // Added after the warning about the length, if there is one, so that it comes first.
    read.warnings.insert(read.warnings.end(), warnings.begin(), warnings.end());
    return read;
}

} // namespace copperstar
