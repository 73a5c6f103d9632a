#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "cli/interruption.h"

namespace polflip::host {

void WaitForLock(int fd, int operation, const std::string& whenInterrupted) {
    // Asked for without waiting, again and again, so that Ctrl-C is seen whenever it comes.
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        if (Interrupted()) throw InterruptionError(whenInterrupted);
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

FileLock::FileLock(const std::string& path) {
    // Looked at before it is opened: opening a FIFO, even for a moment, would let its writer in.
    struct stat named {};
    if (path == "-" || stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
    fd_ = platform::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd_.get() >= 0 && (fstat(fd_.get(), &identity_) != 0 || !S_ISREG(identity_.st_mode)))
        fd_ = platform::FileDescriptor();
}

void FileLock::Wait(int operation, const std::string& whenInterrupted) const {
    if (open()) WaitForLock(fd_.get(), operation, whenInterrupted);
}

}  // namespace polflip::host
