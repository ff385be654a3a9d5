#include "windows/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "windows/wide_text.h"

namespace copperstar {

std::string settingsTextAsUtf8(std::string bytes) {
    const bool little = bytes.starts_with("\xFF\xFE");
    const bool big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) {
        if (bytes.size() > maxConfigBytes + 1)
            bytes.resize(maxConfigBytes + 1);
        return bytes;
    }
    std::wstring wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = uint8_t(bytes[i]);
        const auto second = uint8_t(bytes[i + 1]);
        wide += wchar_t(little ? first | second << 8 : first << 8 | second);
    }
    if (bytes.size() % 2 == 1)
        wide += wchar_t(0xFFFD); // half a character at the end
    std::string text;
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    text.resize(std::size_t(std::max(n, 0)));
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr,
                            nullptr);
    // A null character (a file that is not text) would end the text early: shown as U+FFFD.
    std::string out;
    for (const char c : text)
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    if (out.size() > maxConfigBytes + 1)
        out.resize(maxConfigBytes + 1);
    return out;
}

ConfigText loadWindowsConfigText(const std::string& path) {
    ConfigText loaded;
    const std::wstring name = wideText(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        loaded.notRegular = "a folder";
        return loaded;
    }
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        loaded.error = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                       : error == ERROR_ACCESS_DENIED                                 ? EACCES
                                                                                      : EIO;
        return loaded;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        loaded.notRegular = "a device or a pipe";
        return loaded;
    }
    // Room for the limit's text in UTF-16 too (two bytes a character and a byte-order mark).
    loaded.text.resize(2 * maxConfigBytes + 4);
    std::size_t done = 0;
    while (done < loaded.text.size()) {
        DWORD got = 0;
        if (ReadFile(file, loaded.text.data() + done, DWORD(loaded.text.size() - done), &got,
                     nullptr) == 0) {
            loaded.error = EIO;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    CloseHandle(file);
    loaded.text.resize(done);
    loaded.text = settingsTextAsUtf8(std::move(loaded.text));
    return loaded;
}

} // namespace copperstar
