#include "platform/profile_file_size.h"

#include <sys/stat.h>

namespace polflip::platform {

// The stand-in opens the name as given, relative to the working folder.
std::uint64_t ProfileFileSize(const char* fileName) {
    struct stat info;
    if (!fileName || ::stat(fileName, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace polflip::platform
