#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

namespace polflip::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = ".polflip-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary file of a writer that is gone and that nobody has touched for this long is a
// leftover. The age also spares a writer on another machine that shares the folder.
constexpr std::time_t kStaleAfterSeconds = 60;
// As many links in a row as the system follows before it gives up.
constexpr int kMostLinks = 40;

// The file a chain of symbolic links ends at, also when it does not exist yet; empty for a loop.
std::string FollowLinks(const char* path) {
    std::string target = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return {};
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : DirectoryOf(target) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// The writer's process id when `name` has the form of our temporary files.
bool TemporaryWriter(std::string_view name, long& pid) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    const std::string middle(name.substr(kTemporaryPrefix.size(),
                                         name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size()));
    unsigned random = 0;
    int used = 0;
    return std::sscanf(middle.c_str(), "%ld-%8x%n", &pid, &random, &used) == 2 &&
           static_cast<std::size_t>(used) == middle.size() && pid > 0;
}

// Removes the temporary files that writers killed before their rename left in the folder:
// only names of our form, regular files of this user, whose process is gone, untouched for a
// while.
void RemoveLeftovers(int folder) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        long pid = 0;
        if (!TemporaryWriter(entry->d_name, pid)) continue;
        struct stat info;
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || now - info.st_mtime < kStaleAfterSeconds) {
            continue;
        }
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// A new file in the folder, made with O_EXCL so that nothing already there is touched.
int CreateTemporary(int folder, mode_t mode, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*s%ld-%08x%.*s", static_cast<int>(kTemporaryPrefix.size()),
                      kTemporaryPrefix.data(), static_cast<long>(::getpid()), static_cast<unsigned>(random()),
                      static_cast<int>(kTemporarySuffix.size()), kTemporarySuffix.data());
        name = text;
        const int fd = ::openat(folder, text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(FileSteps& steps, int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const long wrote = steps.Write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

long FileSteps::Write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int FileSteps::Flush(int fd) { return ::fsync(fd); }
int FileSteps::Rename(const char* from, const char* to) { return ::rename(from, to); }

FileContent ReadStoreFile(const char* path) {
    FileContent file;
    // Looked at before it is opened: opening a device can itself do something.
    struct stat info;
    if (::stat(path, &info) != 0) {
        file.result = (errno == ENOENT || errno == ENOTDIR) ? FileResult::Missing : FileResult::Failed;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.result = FileResult::NotRegular;
        return file;
    }
    // O_NONBLOCK: should the name turn into a FIFO meanwhile, the open does not wait for a writer.
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        file.result = errno == ENOENT ? FileResult::Missing : FileResult::Failed;
        return file;
    }
    if (::fstat(fd.get(), &info) != 0) {
        file.result = FileResult::Failed;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.result = FileResult::NotRegular;
        return file;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kLargestStoreFile) {
        file.result = FileResult::TooLarge;
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == file.bytes.size()) {
            if (file.bytes.size() > kLargestStoreFile) {
                file.bytes.clear();
                file.result = FileResult::TooLarge;  // it grew past the limit while it was read
                return file;
            }
            file.bytes.resize(file.bytes.size() + 4096);
        }
        const ssize_t got = ::read(fd.get(), file.bytes.data() + have, file.bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.bytes.clear();
            file.result = FileResult::Failed;
            return file;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    file.bytes.resize(have);
    file.result = FileResult::Ok;
    return file;
}

FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode, FileSteps& steps) {
    const std::string target = FollowLinks(path);
    if (target.empty()) return FileResult::Failed;
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return FileResult::Failed;
    if (exists && !S_ISREG(info.st_mode)) return FileResult::NotRegular;

    const std::string folderName = DirectoryOf(target);
    FileDescriptor folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return FileResult::Failed;
    RemoveLeftovers(folder.get());

    std::string name;
    FileDescriptor fd(CreateTemporary(folder.get(), exists ? 0600 : newFileMode, name));
    if (fd.get() < 0) return FileResult::Failed;
    const std::string temporary = folderName + "/" + name;
    bool ok = !exists || ::fchmod(fd.get(), info.st_mode & 07777) == 0;
    ok = ok && WriteAll(steps, fd.get(), bytes);
    ok = ok && steps.Flush(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && steps.Rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlinkat(folder.get(), name.c_str(), 0);
        return FileResult::Failed;
    }
    // The rename itself reaches the disk with the folder's entry.
    ::fsync(folder.get());
    return FileResult::Ok;
}

FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode) {
    FileSteps steps;
    return ReplaceStoreFile(path, bytes, newFileMode, steps);
}

}  // namespace polflip::platform
