#include "windows/settings_file.h"

#include <windows.h>

#include <cerrno>

#include "windows/wide_text.h"

namespace copperstar {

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
    loaded.text.resize(maxConfigBytes + 1);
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
    return loaded;
}

} // namespace copperstar
