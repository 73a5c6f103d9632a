// Profile files on a POSIX file system, read and replaced as the store files are (atomic_file.h).
#pragma once

#include "stores/profile/profile_file.h"

namespace polflip::profile {

class PosixFileStorage final : public ProfileStorage {
public:
    // Folders, FIFOs, devices and files over the size limit read as unreadable.
    FileBytes Read(const char* path) override;
    bool Replace(const char* path, std::string_view bytes) override;
    // Under the lock beside the file (LockBeside, on the file a symbolic link names), so that
    // processes writing the same file at once each see the others' writes and lose none.
    bool Update(const char* path, const std::function<Edit(const FileBytes&)>& edit) override;
};

}  // namespace polflip::profile
