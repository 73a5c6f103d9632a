#include "files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include "cli/host_error.h"
#include "files/same_file.h"
#include "platform/posix/atomic_file.h"

namespace polflip::host {

namespace {

bool IsStandardOutputFd(const struct stat& file) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && IdentityOf(out) == IdentityOf(file);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw HostError(SystemMessage(path, "cannot write", n < 0 ? errno : ENOSPC));
        data += n;
        size -= std::size_t(n);
    }
}

}  // namespace

// An output that is a symbolic link is written where the link points, as cp writes it, so that
// the rename replaces the file and leaves the link; a link to a file that does not exist yet
// makes that file.
std::string FollowLinks(const std::string& output) {
    std::string target;
    if (platform::FollowLinks(output, target)) return target;
    if (errno == EAGAIN) throw HostError(output + ": cannot follow the link: it changed while being read");
    throw HostError(SystemMessage(output, "cannot follow the link", errno));
}

bool IsStandardOutput(const std::string& path) {
    if (path == "-") return true;
    // Only the names that stand for a descriptor; a file that stdout happens to be redirected
    // to is still a file.
    if (path.rfind("/dev/", 0) != 0 && path.rfind("/proc/", 0) != 0) return false;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && IsStandardOutputFd(info);
}

OutputFile::OutputFile(const std::string& target, Overwrite rule, bool inPlace, SpecialFiles special)
    : target_(target) {
    if (special == SpecialFiles::Refuse && IsStandardOutput(target))
        throw HostError(target + ": is standard output; this output is written only to a file");
    if (IsStandardOutput(target) && isatty(STDOUT_FILENO))
        throw HostError(
            "standard output is a terminal: give OUT a file name, or pipe it on (... IN - | OTHER-PROGRAM)");
    if (IsStandardOutput(target)) {
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) throw HostError(SystemMessage("standard output", "cannot write", errno));
        streamed_ = toStandardOutput_ = true;
        return;
    }
    target_ = FollowLinks(target);
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (!target.empty() && target.back() == '/') {
        if (exists && S_ISDIR(existing.st_mode)) throw HostError(target + ": is a folder; OUT names a file");
        throw HostError(target + ": ends in '/', but OUT names a file");
    }
    if (exists && S_ISDIR(existing.st_mode)) throw HostError(target + ": is a folder; OUT names a file");
    // A device (other than a disk), FIFO or terminal holds nothing to keep: it is written
    // directly, as the user's programs write to it.
    if (exists && !S_ISREG(existing.st_mode) && special == SpecialFiles::Refuse)
        throw HostError(target +
                        ": is not a regular file (a device, FIFO or socket); this output is written only to a file");
    if (exists && !S_ISREG(existing.st_mode) && !S_ISBLK(existing.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw HostError(SystemMessage(target, "cannot open for writing", errno));
        streamed_ = true;
        return;
    }
    if (exists && S_ISBLK(existing.st_mode))
        throw HostError(target + ": is a block device; polflip-host does not write onto disks");
    if (exists) {
        if (!inPlace && rule == Overwrite::Ask)
            throw HostError(target + ": exists; give -y (--overwrite) to replace it");
        if (!inPlace && rule == Overwrite::Never) throw HostError(target + ": exists; not replaced (-n)");
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            throw HostError(SystemMessage(target, "is write-protected; not replaced", errno));
    }

    const std::string folder = platform::DirectoryOf(target_);
    // One look per folder and run; batch jobs place their outputs from several threads.
    static std::mutex guard;
    static std::set<std::string> cleaned;
    bool first;
    {
        std::lock_guard<std::mutex> lock(guard);
        first = cleaned.insert(folder).second;
    }
    if (first) platform::RemoveStaleTemporaries(folder);
    temporary_ = std::make_unique<platform::TemporaryFile>(target_);
    if (!temporary_->valid()) throw HostError(SystemMessage(folder, "cannot create a file in this folder", errno));
    fd_ = temporary_->fd();
}

OutputFile::~OutputFile() {
    if (streamed_ && fd_ >= 0) close(fd_);
}

const std::string& OutputFile::writtenPath() const { return streamed_ ? target_ : temporary_->path(); }

void OutputFile::Commit() {
    if (streamed_) {
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
        return;
    }
    struct stat existing {};
    const bool replacing = stat(target_.c_str(), &existing) == 0;
    const mode_t mode = replacing ? (existing.st_mode & 07777) : platform::NewFileMode(0666);
    // A file that replaces another (the input itself, for --in-place) reaches the disk before
    // the rename, so that a crash never leaves neither. A new file is left to the system, as
    // cp leaves it: the input still holds everything.
    fd_ = -1;
    if (!temporary_->Replace(target_, mode, replacing)) {
        throw HostError(SystemMessage(target_, "cannot replace", errno));
    }
}

bool OutputFile::Keep(const std::string& name) {
    const std::string kept = platform::DirectoryOf(target_) + "/" + name;
    if (streamed_) throw HostError(SystemMessage(kept, "cannot keep the output there", EBADF));
    if (!temporary_->Keep(name)) {
        if (errno == EEXIST) return false;
        throw HostError(SystemMessage(kept, "cannot keep the output there", errno));
    }
    fd_ = -1;
    return true;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    OutputFile file(path);
    WriteAll(file.fd(), bytes.data(), bytes.size(), path);
    file.Commit();
}

std::string WhyCannotWrite(const std::string& file) {
    struct stat existing {};
    const bool exists = stat(file.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return file + ": not a regular file";
    if (exists && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return SystemMessage(file, "cannot write", errno);
    try {
        OutputFile probe(file);
        const std::vector<char> bytes(std::size_t(exists ? existing.st_size : 0) + 4096, '\n');
        WriteAll(probe.fd(), bytes.data(), bytes.size(), file);
        if (fsync(probe.fd()) != 0) return SystemMessage(file, "cannot write", errno);
    } catch (const HostError& error) {
        return error.what();
    }
    return "";
}

}  // namespace polflip::host
