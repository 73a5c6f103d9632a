#include "files/link_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cli/host_error.h"
#include "platform/posix/atomic_file.h"

namespace polflip::host {

namespace {

constexpr const char* kJournalMark = ".polflip-journal-";

// Copies all of `from` over the content of `to` and flushes it to disk; the words name `name`.
void CopyOver(const std::string& from, const std::string& to, const std::string& name) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw HostError(SystemMessage(from, "cannot read", errno));
    const int out = open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        const int error = errno;
        close(in);
        throw HostError(SystemMessage(name, "cannot open for writing", error));
    }
    std::string failure;
    std::vector<char> buffer(std::size_t{1} << 20);
    off_t at = 0;
    while (failure.empty()) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = SystemMessage(from, "cannot read", errno);
        if (n <= 0) break;
        for (ssize_t done = 0; done < n && failure.empty();) {
            const ssize_t w = pwrite(out, buffer.data() + done, std::size_t(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) failure = SystemMessage(name, "cannot write", w < 0 ? errno : ENOSPC);
            else done += w;
        }
        at += n;
    }
    if (failure.empty() && (ftruncate(out, at) != 0 || fsync(out) != 0)) failure = SystemMessage(name, "cannot write", errno);
    if (close(out) != 0 && failure.empty()) failure = SystemMessage(name, "cannot write", errno);
    close(in);
    if (!failure.empty()) throw HostError(failure);
}

}  // namespace

std::string JournalPath(const std::string& path, const struct stat& file) {
    return platform::DirectoryOf(path) + "/" + kJournalMark + std::to_string(file.st_ino);
}

std::string PendingJournal(const std::string& path) {
    if (path == "-") return "";
    std::string target;
    try {
        target = FollowLinks(path);
    } catch (const HostError&) {
        return "";
    }
    struct stat file {};
    if (stat(target.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return "";
    const std::string journal = JournalPath(target, file);
    struct stat kept {};
    return lstat(journal.c_str(), &kept) == 0 ? journal : "";
}

std::string PendingJournalMessage(const std::string& name, const std::string& journal) {
    return name + ": a copy-back into it was interrupted, so it may be half written; the complete flipped audio is in " +
           journal + " (polflip-host process --resume " + name + " finishes the copy-back)";
}

void CopyBackThroughJournal(OutputFile& output) {
    const std::string target = output.target();
    struct stat file {};
    if (stat(target.c_str(), &file) != 0) throw HostError(SystemMessage(target, "cannot read", errno));
    const std::string journal = JournalPath(target, file);
    output.Keep(platform::BaseName(journal));
    try {
        CopyOver(journal, target, target);
    } catch (const HostError& error) {
        throw HostError(std::string(error.what()) + "; " + PendingJournalMessage(target, journal));
    }
    if (unlink(journal.c_str()) != 0)
        throw HostError(SystemMessage(journal, "cannot remove the finished journal", errno));
    platform::SyncFolder(platform::DirectoryOf(journal));
}

void FinishCopyBack(const std::string& path) {
    const std::string journal = PendingJournal(path);
    if (journal.empty()) throw HostError(path + ": no interrupted copy-back to finish");
    try {
        CopyOver(journal, FollowLinks(path), path);
    } catch (const HostError& error) {
        throw HostError(std::string(error.what()) + "; " + PendingJournalMessage(path, journal));
    }
    if (unlink(journal.c_str()) != 0)
        throw HostError(SystemMessage(journal, "cannot remove the finished journal", errno));
    platform::SyncFolder(platform::DirectoryOf(journal));
}

}  // namespace polflip::host
