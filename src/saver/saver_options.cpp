// The screen saver's command lines: XScreenSaver's options and Windows' /s, /p and /c.
#include "saver/saver_options.h"

#include <cstring>

namespace copperstar {

namespace {

constexpr uint64_t maxWindowId = 0xFFFFFFFFu; // X ids are 29 bits, a window handle's 32

// A digit too large for the base gives -1 like any other character: 'a' is 10, which passes in
// base 16 and fails in base 10.
int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// error is written only when the parse fails, so an error that is still empty afterwards means the
// id was good. what names the option or variable in the message.
std::optional<uint64_t> idOrError(std::string_view text, const char* what, std::string& error) {
    std::optional<uint64_t> id = parseWindowId(text);
    if (!id)
        error = std::string(what) + " '" + std::string(text) +
                "': give a window's id, in decimal or as 0x and hexadecimal digits";
    return id;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::optional<uint64_t> parseWindowId(std::string_view text) {
    int base = 10;
    // The size test leaves a bare "0x" in base 10, where the 'x' is refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // The length is taken after the prefix is gone. It bounds leading zeros, which the test on the
    // value would let through without end.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum can't overflow. "4294967296" is refused at its last digit: 429496729 * 10
        // + 6 is one above the maximum.
        if (value > maxWindowId)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

SaverArguments takeSaverArguments(int& argc, char** argv, const char* xscreensaverWindow) {
    SaverArguments result;
    // Where the next kept argument goes. It never gets ahead of i, so argv can be compacted in
    // place without overwriting an argument that is still to be read.
    int kept = 1;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" or the first error the remaining arguments are only moved down, so a later
        // bad option can't replace the message.
        if (optionsEnd || !result.error.empty()) {
            argv[kept++] = argv[i];
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            argv[kept++] = argv[i];
        } else if (arg == "--root" || arg == "-root") {
            // Root is the answer unless the variable holds a good id. It also replaces the target
            // of an earlier --window-id.
            result.target = {SaverTarget::Kind::root, 0};
            if (xscreensaverWindow != nullptr && *xscreensaverWindow != '\0') {
                if (std::optional<uint64_t> id =
                        idOrError(xscreensaverWindow, "XSCREENSAVER_WINDOW", result.error))
                    result.target = {SaverTarget::Kind::window, *id};
            }
        } else if (arg == "--window-id" || arg == "-window-id") {
            if (i + 1 == argc) {
                result.error = "option '" + std::string(arg) + "' needs a value";
                break;
            }
            // The ++i consumes the value, whatever it looks like: in "--window-id --root" the
            // second word is a bad id, not an option.
            if (std::optional<uint64_t> id = idOrError(argv[++i], "--window-id", result.error))
                result.target = {SaverTarget::Kind::window, *id};
        } else if (arg.starts_with("--window-id=")) {
            if (std::optional<uint64_t> id =
                    idOrError(arg.substr(std::strlen("--window-id=")), "--window-id", result.error))
                result.target = {SaverTarget::Kind::window, *id};
        } else {
            argv[kept++] = argv[i];
        }
    }
    // kept is at most the old argc here, so this keeps the list null-terminated at its new length.
    argv[kept] = nullptr;
    argc = kept;
    return result;
}

ScrCommand parseScrCommand(const std::string_view* args, int count) {
    ScrCommand command;
    if (count == 0)
        return command; // no argument: the settings
    const std::string_view first = args[0];
    // Starts again from an empty command, since /c has already set its mode when its id turns out
    // bad.
    const auto unknown = [&] {
        command = {};
        command.mode = ScrCommand::Mode::unknown;
        std::string all;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                all += ' ';
            all += args[i];
        }
        command.error = "unknown screen saver command '" + all + "' (give /s, /p HWND or /c)";
        return command;
    };
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-'))
        return unknown();
    const char letter = lower(first[1]);
    std::string_view value = first.substr(2);
    // "/p:123" leaves "123" and "/p" leaves nothing; "/p123" is refused.
    if (!value.empty() && value[0] == ':')
        value.remove_prefix(1);
    else if (!value.empty())
        return unknown();
    int used = 1;
    // /s takes no value, so in "/s 5" the second argument stays unused and the count below refuses
    // it. "/p:" with nothing after the colon still takes the next argument.
    if (value.empty() && count > 1 && letter != 's') {
        value = args[1];
        used = 2;
    }
    if (used != count)
        return unknown();
    switch (letter) {
    case 's':
        if (!value.empty())
            return unknown();
        command.mode = ScrCommand::Mode::fullscreen;
        return command;
    case 'p': {
        // A /p without a window arrives here with an empty value, which parseWindowId refuses.
        const std::optional<uint64_t> id = parseWindowId(value);
        if (!id)
            return unknown();
        command.mode = ScrCommand::Mode::preview;
        command.window = *id;
        return command;
    }
    case 'c': {
        command.mode = ScrCommand::Mode::settings;
        if (value.empty())
            return command;
        const std::optional<uint64_t> id = parseWindowId(value);
        if (!id)
            return unknown();
        command.window = *id;
        return command;
    }
    default:
        return unknown();
    }
}

} // namespace copperstar
