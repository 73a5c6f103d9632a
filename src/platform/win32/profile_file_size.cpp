#include "platform/profile_file_size.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace polflip::platform {

// The profile functions look for a bare file name in the Windows folder, not the working one.
std::uint64_t ProfileFileSize(const char* fileName) {
    if (!fileName) return 0;
    std::string path = fileName;
    if (!std::strpbrk(fileName, "\\/")) {
        char folder[MAX_PATH];
        const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return 0;
        path = std::string(folder, length) + "\\" + fileName;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace polflip::platform
