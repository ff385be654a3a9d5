/*
 * Turns a 256-colour frame and its palette into an indexed PNG in memory and stores it under a
 * name not yet taken. saveScreenshotPng creates the file first, then has indexedPng build the
 * bytes and writes them in one call. Each part of the PNG passes through chunk, which adds its
 * length and checksum.
 */
#include "windows/png_file.h"

#include <windows.h>

#include <zlib.h>

#include "data/frame_buffer.h"
#include "native/screenshot_name.h"

namespace copperstar {

namespace {

// Highest byte first, as PNG wants its numbers: 320 becomes 00 00 01 40.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, but the CRC covers type and data, so start is taken after the
// length is out.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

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
    // Keeping printable ASCII only also drops the line break; a message with nothing left falls
    // back to its number, as "error 5".
    for (DWORD i = 0; i < n; ++i)
        if (text[i] >= 0x20 && text[i] < 0x7F)
            out += char(text[i]);
    LocalFree(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace

std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, screenWidth);
    put32(header, screenHeight);
    header.insert(header.end(),
                  {8, 3, 0, 0, 0}); // 8 bits, indexed, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    std::vector<uint8_t> colours(paletteBytes);
    for (std::size_t i = 0; i < paletteBytes; ++i) {
        // The top two bits are repeated at the bottom so that the range is filled: 63 gives 252 |
        // 3 = 255, and 32 gives 128 | 2 = 130.
        const uint8_t v = palette[i] & 0x3F;
        colours[i] = uint8_t(v << 2 | v >> 4);
    }
    chunk(png, "PLTE", colours);
    std::vector<uint8_t> rows;
    rows.reserve(std::size_t(screenHeight) * (screenWidth + 1));
    for (int y = 0; y < screenHeight; ++y) {
        rows.push_back(0); // no filter
        rows.insert(rows.end(), frame + y * screenWidth, frame + (y + 1) * screenWidth);
    }
    // compressBound is the worst case; compress2 then sets packedSize to the length used, and the
    // resize cuts the rest.
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

SavedPng saveScreenshotPng(const std::string& folder, uint64_t tick, const uint8_t* frame,
                           const uint8_t* palette) {
    SavedPng result;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int suffix = 1; suffix <= maxScreenshotSuffix; ++suffix) {
        result.path = screenshotPath(folder, tick, suffix);
        // CREATE_NEW tests and takes the name in one step. Only a name already there leads to the
        // next suffix; another error ends the search.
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
    // Read before CloseHandle, which may replace it.
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (ok && closed) {
        result.saved = true;
        return result;
    }
    result.error = systemMessage(ok ? GetLastError() : error);
    // The file was opened without sharing, so it can be deleted only once its handle is closed.
    DeleteFileW(wide(result.path).c_str());
    return result;
}

} // namespace copperstar
