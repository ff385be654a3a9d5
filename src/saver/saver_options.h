// The screen saver's own command line, beside the windowed programs' options: where the intro is
// drawn when a screen saver starts it. On X, XScreenSaver runs its hacks with --root (-root in
// older versions), naming the window to draw in by XSCREENSAVER_WINDOW where it made one, and
// with --window-id ID (decimal, or hexadecimal after 0x) for the preview of its settings. On
// Windows the program renamed .scr is started with /s, /p HWND or /c (parseScrCommand). Plain
// text in, a record out: nothing here opens a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace copperstar {

// Where a screen saver asked the intro to be drawn.
struct SaverTarget {
    enum class Kind : uint8_t {
        none,   // no screen saver's option: the intro in a window of its own
        root,   // the screen's root window
        window, // a window another program made (windowId)
    };
    Kind kind = Kind::none;
    uint64_t windowId = 0;
};

struct SaverArguments {
    SaverTarget target;
    std::string error; // one line without the program's name (the parse's usage error)
};

// A window's id as X and Windows print them: decimal digits, or 0x (0X) and hexadecimal digits;
// not 0, at most 32 bits. nullopt for anything else.
std::optional<uint64_t> parseWindowId(std::string_view text);

// Takes the screen saver's options out of argv[1..argc-1] (argc and argv are left with the
// rest, in their order, for the windowed programs' parse): --root and -root; --window-id ID,
// --window-id=ID and -window-id ID. With --root, xscreensaverWindow (XSCREENSAVER_WINDOW's
// value, nullptr where it is not set) names the window; empty, it is as if not set. The last
// of them wins. A missing or bad ID, or a bad XSCREENSAVER_WINDOW with --root, is the error.
// Nothing after "--" is taken.
SaverArguments takeSaverArguments(int& argc, char** argv, const char* xscreensaverWindow);

// How Windows starts a screen saver (the arguments after the program's name, as text):
// /s runs it fullscreen; /p HWND (or /p:HWND) draws it into a child of HWND, the preview;
// /c, /c:HWND and no argument at all show its settings (over HWND where given). The letters are
// taken in either case and after '-' as well as '/'.
struct ScrCommand {
    enum class Mode : uint8_t { settings, fullscreen, preview, unknown };
    Mode mode = Mode::settings;
    uint64_t window = 0; // /p's window; /c's owner (0: none)
    std::string error;   // unknown: what was not understood, one line
};
ScrCommand parseScrCommand(const std::string_view* args, int count);

} // namespace copperstar
