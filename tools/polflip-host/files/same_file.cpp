/*
 * Turns each name into something comparable and refuses names that collide. IdentityOf stats the
 * followed name; SameFileKey builds its text from that identity or, when there is none, from the
 * resolved folder and last component, and SameFile compares two such texts. Each answer holds for
 * the moment of the call: a key taken before a file is created differs from one taken after.
 */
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
    // With a null buffer realpath allocates the result with malloc, hence std::free as the
    // deleter.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(platform::DirectoryOf(path).c_str(), nullptr),
                                                           &std::free);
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

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (path == "-" || stat(Followed(path).c_str(), &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

std::string SameFileKey(const std::string& path) {
    if (path == "-") return path;
    if (const std::optional<FileIdentity> identity = IdentityOf(path))
        return "inode " + std::to_string(identity->device) + ":" + std::to_string(identity->inode);
    const std::string followed = Followed(path), folder = RealFolder(followed);
    // The prefixes keep the kinds of key apart. If /data links to /mnt/d and neither file exists,
    // /data/a.wav and /mnt/d/a.wav both give "new /mnt/d/a.wav".
    return folder.empty() ? "name " + path : "new " + folder + "/" + platform::BaseName(followed);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    const std::string ka = SameFileKey(a);
    // A "name " key means no folder could be resolved, so even two equal ones don't count as a
    // match.
    return ka.rfind("name ", 0) != 0 && ka == SameFileKey(b);
}

const std::string* FilesMet::Met(const std::string& path) {
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (!identity) return nullptr;
    // emplace leaves an existing entry alone, so the first name stays; map nodes don't move, so
    // the returned pointer survives later insertions.
    const auto [at, first] = first_.emplace(*identity, path);
    return first ? nullptr : &at->second;
}

void RefuseOtherFileOfTheRun(const std::string& output, const std::string& what,
                             const std::vector<std::string>& others) {
    for (const std::string& other : others)
        if (SameFile(output, other))
            throw HostError(
                output + ": is the same file as " + other + "; " + what + " never replaces another file of the run",
                kExitUsage);
}

void RefuseStandardOutputOnInput(const std::string& input) {
    struct stat out {
    }, in{};
    // Only a regular file can be overwritten this way; a terminal or pipe shared with the input
    // passes.
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
    if (input == "-" ? fstat(STDIN_FILENO, &in) != 0 : stat(input.c_str(), &in) != 0) return;
    if (IdentityOf(in) == IdentityOf(out))
        throw HostError(std::string("standard output is ") + (input == "-" ? "standard input" : input.c_str()) +
                            ", a file being read; nothing is written over it",
                        kExitUsage);
}

}  // namespace polflip::host
