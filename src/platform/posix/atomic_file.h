// Replacing a file so that nothing is ever lost, for the native stores (profile files, the
// registry store file) and the reference host's outputs alike. A write never edits a file in
// place: the new content goes to a temporary file in the same folder, is flushed to the disk
// and renamed over the old one, so the file is always the old or the new one in full.
//
// Temporary files have one form of name, ".NAME.polflip-XXXXXX" beside NAME (NAME cut to its
// first 100 bytes), and are locked (flock) by their writer for as long as it holds them. While
// a temporary file has that name the target has not been touched, so it is never the only
// complete copy of anything: one that no writer locks and nobody has changed for an hour was
// left by a killed writer and is removed by a later write in that folder. A complete copy that
// must outlive its writer is kept under the name Keep gives it, which nothing removes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace polflip::platform {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);
// The last part of a path: the name within its folder.
std::string BaseName(const std::string& path);
// Flushes a folder's entries to the disk, so that a rename or removal in it survives a crash;
// false when the folder cannot be opened or flushed.
bool SyncFolder(const std::string& folder);

// The file a chain of symbolic links ends at, also when it does not exist yet, so that a write
// replaces that file and the links stay links. False with errno on a loop (ELOOP), a link
// that cannot be read, or one that changed while it was read (EAGAIN).
bool FollowLinks(const std::string& path, std::string& target);

// The permission bits a new file of `requested` gets: less the umask, read without changing it.
mode_t NewFileMode(mode_t requested);

// The steps of a replacement that can fail, answering as the system calls do (-1 and errno);
// a test puts its faults here.
class FileSteps {
public:
    virtual ~FileSteps() = default;
    virtual long Write(int fd, const char* data, std::size_t size);
    virtual int Flush(int fd);
    virtual int Rename(const char* from, const char* to);
};

// A temporary file beside a target, locked while this object holds it. It is removed with the
// object unless it replaced the target or was kept.
class TemporaryFile {
public:
    // Creates ".NAME.polflip-XXXXXX" in the folder of `target` (mode 0600 until it is placed);
    // valid() is false, with errno, when the folder takes no new file.
    explicit TemporaryFile(const std::string& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Writes all of `bytes` at the end; false with errno (ENOSPC for a write of nothing).
    bool Write(std::string_view bytes, FileSteps& steps);
    bool Write(std::string_view bytes);
    // Gives the file `mode`, flushes it to the disk when `flush`, and renames it over `target`
    // (the folder's entry flushed after it). False with errno; the target is then as it was
    // and the temporary file is removed with this object.
    bool Replace(const std::string& target, mode_t mode, bool flush, FileSteps& steps);
    bool Replace(const std::string& target, mode_t mode, bool flush);
    // Flushes the complete file and renames it to `name` in the same folder (one that does not
    // exist), which no stale cleanup touches; path() then names it. False with errno.
    bool Keep(const std::string& name);

private:
    FileDescriptor fd_;
    std::string path_;
    bool placed_ = false;
};

// Removes from `folder` the temporary files of our form that are provably incomplete: regular
// files of this user, locked by no writer and unchanged for an hour.
void RemoveStaleTemporaries(const std::string& folder);
// Whether `name` (a file name without its folder) has the form of our temporary files.
bool IsTemporaryName(std::string_view name);

// An exclusive advisory lock (flock) for the read-modify-write of a shared file, on
// "<file>.lock" beside it (a short hashed name when the file's name is too long for the
// suffix). Every writer of the file takes it from its read to its rename, so concurrent writers
// queue up and none loses another's change. The lock file is ours only while a writer holds
// it: made with a mark inside, removed by its holder before the lock is released, and a waiter
// whose file was removed meanwhile takes the lock again on the new one. A file of that name
// without the mark (not ours) is locked and left as it is.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    ~FileLock();
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) = delete;

    bool valid() const { return fd_.get() >= 0; }

private:
    FileDescriptor fd_;
    std::string path_;
};

// Waits for the lock beside `path`; invalid, with errno, when the lock file cannot be made.
FileLock LockBeside(const std::string& path);

// Larger files are refused: reading one would take memory the host needs.
inline constexpr std::uint64_t kLargestStoreFile = std::uint64_t{256} << 20;

enum class FileResult {
    Ok,
    Missing,     // no such file (reads only)
    NotRegular,  // a folder, FIFO, device or socket, also behind a symbolic link
    TooLarge,    // over kLargestStoreFile (reads only)
    Failed,      // the system refused a step: permissions, a full disk, a failed flush or rename
};

struct FileContent {
    FileResult result = FileResult::Missing;
    std::string bytes;
};

// A read takes a regular file whole, without waiting on or swallowing anything else.
FileContent ReadStoreFile(const char* path);

// Replaces the content of the file `path` names through a TemporaryFile, flushed before the
// rename. An existing file keeps its permission bits; a new one gets `newFileMode` less the
// umask. Afterwards the file holds the old content or the new one, and nothing of this write
// is left beside it.
FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode, FileSteps& steps);
FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode);

}  // namespace polflip::platform
