#include "files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

constexpr const char* kTemporaryMark = ".polflip-";
constexpr std::size_t kRandomPart = 6;       // the XXXXXX of mkostemp
constexpr std::size_t kKeptNameBytes = 100;  // of the target's name, so the temporary name fits
constexpr time_t kStaleSeconds = 3600;

// The umask, read without changing it (setting it to learn it would race with batch jobs that
// create files on other threads); the set-and-restore only where /proc does not tell.
mode_t ModeForNewFile() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        const mode_t old = umask(022);
        umask(old);
        return old;
    }();
    return 0666 & ~mask;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.polflip-XXXXXX", as the constructor makes them.
bool IsOurTemporaryName(const std::string& name) {
    const std::size_t mark = std::char_traits<char>::length(kTemporaryMark);
    if (name.size() < 2 + mark + kRandomPart || name[0] != '.') return false;
    const std::size_t at = name.size() - kRandomPart - mark;
    if (name.compare(at, mark, kTemporaryMark) != 0) return false;
    for (std::size_t i = name.size() - kRandomPart; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool IsStandardOutputFd(const struct stat& file) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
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

// An output that is a symbolic link is written where the link points, as cp writes it, so that
// the rename replaces the file and leaves the link; a link to a file that does not exist yet
// makes that file. Links are followed one at a time, as the kernel does, up to its limit of 40.
std::string WhereToWrite(const std::string& output) {
    std::string target = output;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::string link(std::size_t(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) throw HostError(SystemMessage(output, "cannot follow the link", errno));
        if (length == 0 || std::size_t(length) >= link.size())
            throw HostError(output + ": cannot follow the link: it changed while being read");
        link.resize(std::size_t(length));
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
    throw HostError(SystemMessage(output, "cannot follow the link", ELOOP));
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsStandardOutput(const std::string& path) {
    if (path == "-") return true;
    // Only the names that stand for a descriptor; a file that stdout happens to be redirected
    // to is still a file.
    if (path.rfind("/dev/", 0) != 0 && path.rfind("/proc/", 0) != 0) return false;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && IsStandardOutputFd(info);
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsOurTemporaryName(name)) continue;
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || now - info.st_mtime < kStaleSeconds) continue;
        // A running writer holds a lock on its temporary file; a killed one left none.
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino &&
            opened.st_dev == info.st_dev)
            unlinkat(dirFd, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

OutputFile::OutputFile(const std::string& target, Overwrite rule, bool inPlace) : target_(target) {
    if (IsStandardOutput(target)) {
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) throw HostError(SystemMessage("standard output", "cannot write", errno));
        streamed_ = toStandardOutput_ = true;
        return;
    }
    target_ = WhereToWrite(target);
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (!target.empty() && target.back() == '/') {
        if (exists && S_ISDIR(existing.st_mode))
            throw HostError(target + ": is a folder; OUT names a file");
        throw HostError(target + ": ends in '/', but OUT names a file");
    }
    if (exists && S_ISDIR(existing.st_mode)) throw HostError(target + ": is a folder; OUT names a file");
    // A device (other than a disk), FIFO or terminal holds nothing to keep: it is written
    // directly, as the user's programs write to it.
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
        rewriteInPlace_ = existing.st_nlink > 1;
    }

    const std::string folder = FolderOf(target_);
    // One look per folder and run; batch jobs place their outputs from several threads.
    static std::mutex guard;
    static std::set<std::string> cleaned;
    bool first;
    {
        std::lock_guard<std::mutex> lock(guard);
        first = cleaned.insert(folder).second;
    }
    if (first) RemoveStaleTemporaries(folder);
    const std::string pattern = folder + "/." + BaseName(target_).substr(0, kKeptNameBytes) + kTemporaryMark + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw HostError(SystemMessage(folder, "cannot create a file in this folder", errno));
    temporary_ = name.data();
    // Marks the file as in use, so that a later run does not take it for a stale one.
    flock(fd_, LOCK_EX | LOCK_NB);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::Commit() {
    if (streamed_) {
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
        committed_ = true;
        return;
    }
    if (rewriteInPlace_) return CopyIntoTarget();
    struct stat existing {};
    const bool replacing = stat(target_.c_str(), &existing) == 0;
    const mode_t mode = replacing ? (existing.st_mode & 07777) : ModeForNewFile();
    if (fchmod(fd_, mode) != 0) throw HostError(SystemMessage(temporary_, "cannot set permissions", errno));
    // A file that replaces another (the input itself, for --in-place) reaches the disk before
    // the rename, so that a crash never leaves neither. A new file is left to the system, as
    // cp leaves it: the input still holds everything.
    if (replacing && fsync(fd_) != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        throw HostError(SystemMessage(target_, "cannot replace", errno));
    committed_ = true;
    if (!replacing) return;
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// A file with several names keeps its inode: the complete temporary copy, on disk first, is
// copied over the target's content. Should that copy fail, the temporary file stays and the
// message names it, for it then holds the only complete output.
void OutputFile::CopyIntoTarget() {
    if (fsync(fd_) != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
    const int out = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) throw HostError(SystemMessage(target_, "cannot open for writing", errno));
    try {
        std::vector<char> buffer(std::size_t{1} << 20);
        off_t at = 0;
        for (;;) {
            const ssize_t n = pread(fd_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw HostError(SystemMessage(temporary_, "cannot read", errno));
            if (n == 0) break;
            WriteAll(out, buffer.data(), std::size_t(n), target_);
            at += n;
        }
        if (ftruncate(out, at) != 0 || fsync(out) != 0) throw HostError(SystemMessage(target_, "cannot write", errno));
    } catch (const HostError& error) {
        close(out);
        committed_ = true;  // keep the temporary file: it is the complete output
        throw HostError(std::string(error.what()) + "; the complete output is in " + temporary_);
    }
    const int closed = close(out);
    if (closed != 0) {
        committed_ = true;
        throw HostError(SystemMessage(target_, "cannot write", errno) + "; the complete output is in " + temporary_);
    }
    close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    committed_ = true;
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
