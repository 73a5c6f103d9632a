#include "files/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "cli/host_error.h"
#include "files/output_file.h"
#include "platform/posix/atomic_file.h"

namespace polflip::host {

namespace {

// The folder's absolute path with links resolved, or empty when it does not exist.
std::string RealFolder(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(platform::DirectoryOf(path).c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string Followed(const std::string& path) {
    try {
        return FollowLinks(path);
    } catch (const HostError&) {
        return path;  // a link loop: only the name itself compares
    }
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    const std::string ra = Followed(a), rb = Followed(b);
    struct stat sa {}, sb {};
    const bool ea = stat(ra.c_str(), &sa) == 0, eb = stat(rb.c_str(), &sb) == 0;
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return false;
    const std::string fa = RealFolder(ra);
    return !fa.empty() && fa == RealFolder(rb) && platform::BaseName(ra) == platform::BaseName(rb);
}

void RefuseOtherFileOfTheRun(const std::string& output, const std::string& what, const std::vector<std::string>& others) {
    for (const std::string& other : others)
        if (SameFile(output, other))
            throw HostError(output + ": is the same file as " + other + "; " + what + " never replaces another file of the run",
                            kExitUsage);
}

void RefuseStandardOutputOnInput(const std::string& input) {
    struct stat out {}, in {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
    if (input == "-" ? fstat(STDIN_FILENO, &in) != 0 : stat(input.c_str(), &in) != 0) return;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw HostError(std::string("standard output is ") + (input == "-" ? "standard input" : input.c_str()) +
                            ", a file being read; nothing is written over it",
                        kExitUsage);
}

}  // namespace polflip::host
