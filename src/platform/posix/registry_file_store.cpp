#include "registry_file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/registry/registry_text.h"

namespace polflip::platform {
namespace {

using registry::Result;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the missing directories of `dir`, private to the user as configuration is.
bool MakeDirectories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The whole file; `exists` false (and success) when there is none.
bool ReadAll(const std::string& path, std::string& bytes, bool& exists, mode_t& mode) {
    exists = false;
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return false;
    exists = true;
    mode = st.st_mode & 07777;
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside `path`, syncs it and renames it over `path`: a reader sees the
// old file or the new one, never a part.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool existed, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    Descriptor fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    const bool written = WriteAll(fd.get(), bytes) && (!existed || fchmod(fd.get(), mode) == 0) &&
                         fsync(fd.get()) == 0 && close(fd.release()) == 0;
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts once the directory is synced.
    Descriptor dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
    return true;
}

Result Parse(const std::string& bytes, registry::Document& out) {
    return registry::ParseRegistryText(bytes, out) ? registry::kSuccess : registry::kBadDatabase;
}

}  // namespace

std::string RegistryFilePath() {
    if (const char* path = std::getenv("POLFLIP_REGISTRY"); path && *path) return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::string(config) + "/polflip/registry.reg";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/polflip/registry.reg";
    }
    return {};
}

Result RegistryFile::Read(registry::Document& out) {
    std::string bytes;
    bool exists;
    mode_t mode;
    if (!ReadAll(path_, bytes, exists, mode)) return registry::kRegistryIoFailed;
    out = registry::Document();
    return exists ? Parse(bytes, out) : registry::kSuccess;
}

Result RegistryFile::Modify(const std::function<Result(registry::Document&)>& change) {
    if (!MakeDirectories(DirectoryOf(path_))) return registry::kRegistryIoFailed;
    Descriptor lock(open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return registry::kRegistryIoFailed;
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return registry::kRegistryIoFailed;
    }
    std::string bytes;
    bool exists;
    mode_t mode = 0600;
    if (!ReadAll(path_, bytes, exists, mode)) return registry::kRegistryIoFailed;
    registry::Document document;
    if (exists) {
        if (Result r = Parse(bytes, document)) return r;
    }
    if (Result r = change(document)) return r;
    const std::string text = registry::SerializeRegistryText(document);
    if (exists && text == bytes) return registry::kSuccess;
    return ReplaceFile(path_, text, exists, mode) ? registry::kSuccess : registry::kRegistryIoFailed;
}  // the lock goes with its descriptor

}  // namespace polflip::platform
