#include "profile_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace polflip::profile {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Writes go to the file a symbolic link names, so that the link stays a link.
std::string ResolveTarget(const char* path) {
    struct stat info;
    if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path, resolved)) return resolved;
    }
    return path;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A new name beside the target, made with O_EXCL so that nothing already there is touched.
int CreateTemporary(const std::string& target, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        name = target + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

FileBytes PosixFileStorage::Read(const char* path) {
    FileBytes file;
    // O_NONBLOCK: a FIFO must not stop the caller; it is refused below like any non-file.
    Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        file.status = (errno == ENOENT || errno == ENOTDIR) ? FileBytes::Status::Missing : FileBytes::Status::Unreadable;
        return file;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kLargestFile) {
        file.status = FileBytes::Status::Unreadable;
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == file.bytes.size()) {
            if (file.bytes.size() >= kLargestFile) break;
            file.bytes.resize(file.bytes.size() + 4096);  // the file grew while it was read
        }
        const ssize_t got = ::read(fd.get(), file.bytes.data() + have, file.bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.status = FileBytes::Status::Unreadable;
            file.bytes.clear();
            return file;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    file.bytes.resize(have);
    file.status = FileBytes::Status::Read;
    return file;
}

bool PosixFileStorage::Replace(const char* path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return false;

    std::string temporary;
    Descriptor fd(CreateTemporary(target, temporary));
    if (fd.get() < 0) return false;
    bool ok = !exists || ::fchmod(fd.get(), info.st_mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const long wrote = WriteSome(fd.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(wrote);
        }
    }
    ok = ok && Flush(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && Rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    Descriptor folder(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
}

long PosixFileStorage::WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int PosixFileStorage::Flush(int fd) { return ::fsync(fd); }
int PosixFileStorage::Rename(const char* from, const char* to) { return ::rename(from, to); }

}  // namespace polflip::profile
