// Advisory locks (flock) on a file that runs of the host read and write. A run holds its input
// shared while it reads it, and exclusively from its last look at it to the end of its commit;
// a copy-back holds its file exclusively while it writes into it. So no reader sees a
// half-copied file, and no two runs both find a file unchanged and each put a result over it.
// A wait for the lock ends on Ctrl-C, before anything is touched.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/posix/atomic_file.h"

namespace polflip::host {

// Waits for `operation` (LOCK_SH or LOCK_EX) on `fd`; throws InterruptionError(`whenInterrupted`)
// on Ctrl-C. A file system without locks gives none, and the wait ends.
void WaitForLock(int fd, int operation, const std::string& whenInterrupted);

class FileLock {
public:
    FileLock() = default;
    // Opens `path` for its lock, taking none yet. Standard input ("-") and whatever is not a
    // regular file get no lock.
    explicit FileLock(const std::string& path);

    bool open() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    // The file locked, as opened.
    const struct stat& identity() const { return identity_; }
    // Takes the lock, shared or exclusive (a held one changes kind); does nothing when not open.
    void Wait(int operation, const std::string& whenInterrupted) const;

private:
    platform::FileDescriptor fd_;
    struct stat identity_ {};
};

}  // namespace polflip::host
