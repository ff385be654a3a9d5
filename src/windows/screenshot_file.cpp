#include "windows/screenshot_file.h"

#include <windows.h>

#include "picture/png_file.h"
#include "windowed/screenshot_name.h"

namespace copperstar {

namespace {

std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    for (DWORD i = 0; i < n; ++i)
        if (text[i] >= 0x20 && text[i] < 0x7F)
            out += char(text[i]);
    LocalFree(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace

SavedPng saveScreenshotPng(const std::string& folder, uint64_t tick, const uint8_t* frame,
                           const uint8_t* palette) {
    SavedPng result;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int suffix = 1; suffix <= maxScreenshotSuffix; ++suffix) {
        result.path = screenshotPath(folder, tick, suffix);
        file = CreateFileW(wide(result.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        result.error = systemMessage(GetLastError());
        return result;
    }
    const std::vector<uint8_t> png = indexedPng(frame, palette);
    DWORD written = 0;
    const bool ok = WriteFile(file, png.data(), DWORD(png.size()), &written, nullptr) != 0 &&
                    written == png.size();
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (ok && closed) {
        result.saved = true;
        return result;
    }
    result.error = systemMessage(ok ? GetLastError() : error);
    DeleteFileW(wide(result.path).c_str());
    return result;
}

} // namespace copperstar
