// The size of the file that the profile functions open for a file name.
#pragma once

#include <cstdint>

namespace polflip::platform {

// 0 when there is no such file or it cannot be examined.
std::uint64_t ProfileFileSize(const char* fileName);

}  // namespace polflip::platform
