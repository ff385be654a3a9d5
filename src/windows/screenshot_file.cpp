/*
 * Writes bytes into a file that must not exist yet and reports the outcome with a readable error.
 * After a failed write or close it deletes the file, so that a partial one does not stay under the
 * name. Making the folder is a separate call that reports nothing.
 */
#include "windows/screenshot_file.h"

#include <windows.h>

#include <shlobj.h>

#include "windows/wide_text.h"

namespace copperstar {

namespace {

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    // Only printable ASCII is kept, which drops the line break the system appends; with the
    // trailing dot trimmed, "Access is denied.\r\n" becomes "Access is denied". With n at 0 the
    // result is a text like "error 5".
    for (DWORD i = 0; i < n; ++i)
        if (text[i] >= 0x20 && text[i] < 0x7F)
            out += char(text[i]);
    LocalFree(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace

NewFile createNewFileExclusively(const std::string& path, const std::vector<uint8_t>& bytes) {
    NewFile result;
    const std::wstring name = wideText(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        result.outcome =
            error == ERROR_FILE_EXISTS ? NewFile::Outcome::exists : NewFile::Outcome::failed;
        result.error = systemMessage(error);
        return result;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) != 0 &&
                    written == bytes.size();
    // Taken before CloseHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (ok && closed) {
        result.outcome = NewFile::Outcome::written;
        return result;
    }
    result.error = systemMessage(ok ? GetLastError() : error);
    DeleteFileW(name.c_str());
    return result;
}

void makeFolder(const std::string& path) {
    SHCreateDirectoryExW(nullptr, wideText(path).c_str(), nullptr);
}

} // namespace copperstar
