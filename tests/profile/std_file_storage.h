// Our profile logic on files reached through the C++ standard library only, so that it runs in
// the Windows test program beside the system's functions. The new content is written beside
// the file and renamed over it, as the native storage does (without its flush to disk).
#pragma once

#include "stores/profile/profile_file.h"
#include "profile_steps.h"

namespace polflip::test {

class StdFileStorage final : public profile::ProfileStorage {
public:
    profile::FileBytes Read(const char* path) override;
    bool Replace(const char* path, std::string_view bytes) override;
};

// The five functions of our logic on StdFileStorage.
ProfileApi& OurProfileLogic();

}  // namespace polflip::test
