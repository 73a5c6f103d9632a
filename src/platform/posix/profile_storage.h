// Profile files on a POSIX file system. A write never edits the file in place: the new
// content goes to a file beside it, is flushed to the disk and then renamed over the old one,
// so the file is always either the old or the new one in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "profile_file.h"

namespace polflip::profile {

class PosixFileStorage : public ProfileStorage {
public:
    // Larger files count as unreadable: reading one would take memory the host needs.
    static constexpr std::uint64_t kLargestFile = std::uint64_t{256} << 20;

    FileBytes Read(const char* path) override;
    bool Replace(const char* path, std::string_view bytes) override;

protected:
    // The steps of a replacement that can fail, as the system calls do (-1 and errno); tests
    // put their faults here.
    virtual long WriteSome(int fd, const char* data, std::size_t size);
    virtual int Flush(int fd);
    virtual int Rename(const char* from, const char* to);
};

}  // namespace polflip::profile
