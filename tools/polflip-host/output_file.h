// An output that appears whole or not at all: written to a temporary file in the target's
// folder and renamed over the target only when complete. Until then the
// target (which may be the input, for --in-place) is untouched; a failure removes the
// temporary file.
#pragma once

#include <string>

namespace polflip::host {

class OutputFile {
public:
    // Creates the temporary file; throws HostError naming the folder when it cannot.
    explicit OutputFile(const std::string& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Gives the file the target's permissions (the existing file's, else the usual ones for a
    // new file) and renames it over the target; when it replaces a file, flushes it to disk
    // first.
    void Commit();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace polflip::host
