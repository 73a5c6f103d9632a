#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

namespace polflip::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".polflip-";
constexpr std::size_t kRandomPart = 6;       // the XXXXXX of mkostemp
constexpr std::size_t kKeptNameBytes = 100;  // of the target's name, so that the temporary name fits
// A temporary file that no writer locks may still be between its creation and its lock; one
// untouched for this long is not. The age also spares a writer on another machine whose lock
// this one cannot see.
constexpr std::time_t kStaleAfterSeconds = 3600;
// As many links in a row as the system follows before it gives up.
constexpr int kMostLinks = 40;

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        // Links under /proc report no size: their targets are read into a buffer of the longest path.
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (length == 0 || static_cast<std::size_t>(length) >= link.size()) {
            errno = EAGAIN;
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : DirectoryOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

mode_t NewFileMode(mode_t requested) {
    // Setting the umask to learn it would race with threads that create files meanwhile; the
    // set-and-restore only where /proc does not tell.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        const mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
    return requested & ~mask;
}

long FileSteps::Write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int FileSteps::Flush(int fd) { return ::fsync(fd); }
int FileSteps::Rename(const char* from, const char* to) { return ::rename(from, to); }

bool IsTemporaryName(std::string_view name) {
    if (name.size() < 2 + kTemporaryMark.size() + kRandomPart || name[0] != '.') return false;
    const std::size_t random = name.size() - kRandomPart;
    if (name.substr(random - kTemporaryMark.size(), kTemporaryMark.size()) != kTemporaryMark) return false;
    for (std::size_t i = random; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return;
    const int folderFd = ::dirfd(entries);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat info;
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || now - info.st_mtime < kStaleAfterSeconds) {
            continue;
        }
        // A writer holds the lock on its temporary file for as long as it has it; one killed
        // before its rename left none, and the target it was to replace is whole.
        FileDescriptor fd(::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &opened) == 0 &&
            opened.st_ino == info.st_ino && opened.st_dev == info.st_dev) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

TemporaryFile::TemporaryFile(const std::string& target) {
    const std::string pattern = DirectoryOf(target) + "/." + BaseName(target).substr(0, kKeptNameBytes) +
                                std::string(kTemporaryMark) + std::string(kRandomPart, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (!valid()) return;
    path_ = name.data();
    // Marks the file as in use, so that no other writer takes it for a stale one.
    ::flock(fd_.get(), LOCK_EX | LOCK_NB);
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty() && !placed_) ::unlink(path_.c_str());
}

bool TemporaryFile::Write(std::string_view bytes, FileSteps& steps) {
    for (std::size_t done = 0; done < bytes.size();) {
        const long wrote = steps.Write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == 0) errno = ENOSPC;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool TemporaryFile::Write(std::string_view bytes) {
    FileSteps steps;
    return Write(bytes, steps);
}

bool TemporaryFile::Replace(const std::string& target, mode_t mode, bool flush, FileSteps& steps) {
    if (!valid() || placed_) {
        errno = EBADF;
        return false;
    }
    if (::fchmod(fd_.get(), mode) != 0) return false;
    if (flush && steps.Flush(fd_.get()) != 0) return false;
    // The lock belongs to the open file, which a second descriptor keeps open past the close
    // (whose errors count) until the rename has taken the file out of the temporary name.
    const FileDescriptor lockHolder(::dup(fd_.get()));
    if (::close(fd_.release()) != 0) return false;
    if (steps.Rename(path_.c_str(), target.c_str()) != 0) return false;
    placed_ = true;
    // The rename itself reaches the disk with the folder's entry.
    if (flush) SyncFolder(DirectoryOf(target));
    return true;
}

bool TemporaryFile::Replace(const std::string& target, mode_t mode, bool flush) {
    FileSteps steps;
    return Replace(target, mode, flush, steps);
}

bool TemporaryFile::Keep(const std::string& name) {
    if (!valid() || placed_) {
        errno = EBADF;
        return false;
    }
    const std::string kept = DirectoryOf(path_) + "/" + name;
    // link and unlink rather than rename, so that a file already of that name stays as it is.
    if (::fsync(fd_.get()) != 0 || ::link(path_.c_str(), kept.c_str()) != 0) return false;
    ::unlink(path_.c_str());
    path_ = kept;
    placed_ = true;
    SyncFolder(DirectoryOf(kept));
    return true;
}

namespace {

// What a lock file of ours holds, so that one a killed writer left is told from a user's file.
constexpr std::string_view kLockMark = "polflip lock\n";

std::string LockPathBeside(const std::string& path) {
    constexpr std::size_t kLongestName = 255;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() + 5 <= kLongestName) return path + ".lock";
    // A short name made from a hash of the long one (FNV-1a), which every writer computes alike.
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    char shortName[48];
    std::snprintf(shortName, sizeof shortName, ".polflip-%016llx.lock", static_cast<unsigned long long>(hash));
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + shortName;
}

// Whether `fd` is the file that `path` names now (`follow`: also through a symbolic link).
bool IsNamedBy(int fd, const std::string& path, bool follow) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && (follow ? ::stat : ::lstat)(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool HasLockMark(int fd) {
    char bytes[kLockMark.size() + 1];
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    return got == static_cast<ssize_t>(kLockMark.size()) && std::string_view(bytes, kLockMark.size()) == kLockMark;
}

// The lock file at `lockPath`, made with the mark when there is none; -1 with errno.
int OpenLockFile(const std::string& lockPath) {
    for (;;) {
        const int made = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            // A writer that finds the file before the mark is in it only locks it; the mark is
            // needed for the removal alone.
            [[maybe_unused]] const ssize_t wrote = ::write(made, kLockMark.data(), kLockMark.size());
            return made;
        }
        if (errno != EEXIST) return -1;
        const int existing = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (existing >= 0 || errno != ENOENT) return existing;
        // A symbolic link to nothing is followed, as an open of the name would; any other
        // name was removed by its holder between the two opens, and is made anew.
        struct stat link;
        if (::lstat(lockPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    }
}

}  // namespace

FileLock::~FileLock() {
    // Still the name's file while held: only a holder removes it, and a waiter that held the
    // old file re-checks the name. Removed before the release, so no one locks a removed file
    // unawares.
    if (valid() && HasLockMark(fd_.get()) && IsNamedBy(fd_.get(), path_, false)) ::unlink(path_.c_str());
}

FileLock LockBeside(const std::string& path) {
    const std::string lockPath = LockPathBeside(path);
    for (;;) {
        FileDescriptor lock(OpenLockFile(lockPath));
        if (lock.get() < 0) return FileLock();
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return FileLock();
        }
        // Its holder removed it (and maybe another made a new one) while this one waited.
        if (IsNamedBy(lock.get(), lockPath, true)) return FileLock(std::move(lock), lockPath);
    }
}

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
    std::string target;
    if (!FollowLinks(path, target)) return FileResult::Failed;
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return FileResult::Failed;
    if (exists && !S_ISREG(info.st_mode)) return FileResult::NotRegular;

    RemoveStaleTemporaries(DirectoryOf(target));
    TemporaryFile temporary(target);
    if (!temporary.valid() || !temporary.Write(bytes, steps)) return FileResult::Failed;
    const mode_t mode = exists ? (info.st_mode & 07777) : NewFileMode(newFileMode);
    return temporary.Replace(target, mode, true, steps) ? FileResult::Ok : FileResult::Failed;
}

FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode) {
    FileSteps steps;
    return ReplaceStoreFile(path, bytes, newFileMode, steps);
}

}  // namespace polflip::platform
