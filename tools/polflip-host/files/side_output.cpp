/*
 * The path is compared with the run's files before the OutputFile member is built, and Commit
 * comes only after the last byte is written, so an exception on the way leaves the target
 * uncommitted.
 */
#include "files/side_output.h"

#include <unistd.h>

#include <cerrno>

#include "cli/host_error.h"
#include "files/same_file.h"

namespace polflip::host {

namespace {

const std::string& Checked(const std::string& path, const std::string& what, const std::vector<std::string>& runFiles) {
    RefuseOtherFileOfTheRun(path, what, runFiles);
    return path;
}

}  // namespace

SideOutput::SideOutput(const std::string& path, const std::string& what, Overwrite rule,
                       const std::vector<std::string>& runFiles)
    : file_(Checked(path, what, runFiles), rule, false, SpecialFiles::Refuse) {}

void SideOutput::Write(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size) {
        const ssize_t n = write(file_.fd(), data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) throw HostError(SystemMessage(file_.target(), "cannot write", n < 0 ? errno : ENOSPC));
        data += n;
        size -= std::size_t(n);
    }
    file_.Commit();
}

}  // namespace polflip::host
