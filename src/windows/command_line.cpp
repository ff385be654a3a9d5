/*
 * Turns what the user typed into the forms the rest of the program takes. One function walks the
 * raw command line once with a single index, skipping the program's name and then building one
 * argument per turn. The other rewrites a folder value in steps whose order matters: variables
 * first, then the leading tilde, then the slashes. Both work on wide text where Windows needs it
 * and return UTF-8.
 */
#include "windows/command_line.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace copperstar {

namespace {

bool blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

} // namespace

std::vector<std::string> splitCommandLine(const std::wstring& line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    // The program's name: up to the first blank, or quoted; no backslash is special in it.
    if (i < line.size() && line[i] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        i = close == std::wstring::npos ? line.size() : close + 1;
    }
    // Text stuck to the closing quote still belongs to the name; an unclosed quote has already
    // taken the whole line, leaving no arguments.
    while (i < line.size() && !blank(line[i]))
        ++i;
    for (;;) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            const wchar_t c = line[i];
            if (c == L'\\') {
                std::size_t slashes = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                if (i >= line.size() || line[i] != L'"') {
                    argument.append(slashes, L'\\');
                    continue;
                }
                const bool endsArgument =
                    quoted && (i + 1 >= line.size() || blank(line[i + 1])) && slashes % 2 == 1;
                if (endsArgument) {
                    // "C:\My Shots\": the backslashes are the folder's, the quote closes.
                    argument.append(slashes / 2 + 1, L'\\');
                    quoted = false;
                    ++i;
                    continue;
                }
                argument.append(slashes / 2, L'\\');
                // After an even count the quote stays unread, so the next turn treats it as
                // quoting: four backslashes and a quote give two backslashes, then a toggle.
                if (slashes % 2 == 1) {
                    argument += L'"';
                    ++i;
                }
                continue;
            }
            if (c == L'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                    continue;
                }
                // The quote itself adds nothing, so "" alone still yields an empty argument.
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += c;
            ++i;
        }
        std::string text = utf8Text(argument.c_str());
        if (text == "/?")
            text = "--help";
        arguments.push_back(std::move(text));
    }
    return arguments;
}

std::string expandFolder(const std::string& folder, const std::string& home) {
    std::string text = folder;
    if (text.find('%') != std::string::npos) {
        const std::wstring wide = wideText(text);
        // With no buffer the call returns the size needed, terminating null included; hence
        // c_str() below, which stops at that null.
        const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
        if (n > 0) {
            std::wstring expanded(n, L'\0');
            if (ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), n) > 0)
                text = utf8Text(expanded.c_str());
        }
    }
    // Only the tilde is dropped: with home C:\Users\me, "~/shots" becomes C:\Users\me/shots, and
    // the loop below turns the slash. "~name" stays as it is.
    if ((text == "~" || text.starts_with("~\\") || text.starts_with("~/")) && !home.empty())
        text = home + text.substr(1);
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

} // namespace copperstar
