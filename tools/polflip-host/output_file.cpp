#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host_error.h"

namespace polflip::host {

namespace {

mode_t ModeForNewFile() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = FolderOf(target);
    std::string pattern = folder + "/." + base + ".polflip-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw HostError(SystemMessage(folder, "cannot create a file in this folder", errno));
    temporary_ = name.data();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::Commit() {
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

}  // namespace polflip::host
