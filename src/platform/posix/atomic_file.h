// The files behind the native stores (profile files and the registry store file). A read takes
// a regular file whole, without waiting on or swallowing anything else; a write never edits the
// file in place: the new content goes to a temporary file in the same folder, is flushed to the
// disk and renamed over the old one, so the file is always the old or the new one in full.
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
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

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

FileContent ReadStoreFile(const char* path);

// The steps of a replacement that can fail, answering as the system calls do (-1 and errno);
// a test puts its faults here.
class FileSteps {
public:
    virtual ~FileSteps() = default;
    virtual long Write(int fd, const char* data, std::size_t size);
    virtual int Flush(int fd);
    virtual int Rename(const char* from, const char* to);
};

// Replaces the content of the file `path` names; through a symbolic link, of the link's target,
// so that the link stays a link. An existing file keeps its permission bits; a new one gets
// `newFileMode` less the umask. Afterwards the file holds the old content or the new one, and
// nothing of this write is left beside it. The temporary file has a short name of its own form
// (".polflip-<pid>-<random>.tmp"); those that a killed writer left behind are removed.
FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode, FileSteps& steps);
FileResult ReplaceStoreFile(const char* path, std::string_view bytes, mode_t newFileMode);

}  // namespace polflip::platform
