/*
 * Carries a finished output into an existing inode by way of a journal, and picks up a copy that
 * was cut off. CopyBackThroughJournal locks the target, turns the output into a journal, marks the
 * target and hands over to CopyBackAndRemove; FinishCopyBack reaches the same last step from a
 * mark already there, after OpenCheckedJournal has accepted the journal. The mark is what ties the
 * two runs together: it is written only once the journal has its final name, and removed only
 * after the copied bytes are flushed. The two problem functions are the questions asked before a
 * file is touched.
 */
#include "files/link_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "files/copy_back_mark.h"
#include "files/file_lock.h"
#include "files/journal_header.h"
#include "platform/posix/atomic_file.h"

namespace polflip::host {

namespace {

using platform::FileDescriptor;

constexpr const char* kJournalName = ".polflip-journal-";
constexpr std::size_t kBlock = std::size_t{1} << 20;

std::string InterruptedMessage(const std::string& name, const std::string& journal) {
    return name +
           ": a copy-back into it was interrupted, so it may be half written; the complete flipped audio is in " +
           journal + " (polflip-host process --resume " + name + " finishes the copy-back)";
}

std::string WaitInterrupted(const std::string& name) {
    return name + ": interrupted while waiting for another run to finish with it; left as it was";
}

// An inode number is unique only within its file system, so the device is compared as well.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Reads `size` bytes at `at`; false with errno (EIO for an end too early).
bool ReadAt(int fd, char* data, std::size_t size, off_t at) {
    // pread may return less than asked, so the loop goes on from where it stopped. It leaves the
    // descriptor's own offset alone, and a `size` of 0 succeeds without reading.
    while (size) {
        const ssize_t n = pread(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

uint32_t ChecksumOf(int fd, uint64_t size, const std::string& name) {
    std::vector<char> buffer(kBlock);
    uint32_t checksum = 0;
    for (uint64_t at = 0; at < size;) {
        const std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), size - at));
        if (!ReadAt(fd, buffer.data(), n, off_t(at))) throw HostError(SystemMessage(name, "cannot read", errno));
        checksum = Checksum(checksum, buffer.data(), n);
        at += n;
    }
    return checksum;
}

// The first `size` bytes of `from` over the whole content of `to`, flushed to disk.
void CopyOver(int from, int to, uint64_t size, const std::string& fromName, const std::string& toName) {
    std::vector<char> buffer(kBlock);
    // Starts at offset 0 and only reads the journal, so running it again over a half-written
    // target gives the same result as one uninterrupted copy.
    for (uint64_t at = 0; at < size;) {
        const std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), size - at));
        if (!ReadAt(from, buffer.data(), n, off_t(at))) throw HostError(SystemMessage(fromName, "cannot read", errno));
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buffer.data() + done, n - done, off_t(at + done));
            if (w < 0 && errno == EINTR) continue;
            // A write that takes nothing sets no errno, so it is reported as a full disk instead
            // of being tried for ever.
            if (w <= 0) throw HostError(SystemMessage(toName, "cannot write", w < 0 ? errno : ENOSPC));
            done += std::size_t(w);
        }
        at += n;
    }
    // Cuts off the old tail when the output is shorter: 600 bytes copied over a file of 1000 would
    // otherwise keep the last 400. The fsync comes after, so that content and length are both on
    // disk before the caller removes the mark.
    if (ftruncate(to, off_t(size)) != 0 || fsync(to) != 0)
        throw HostError(SystemMessage(toName, "cannot write", errno));
}

// The file a copy-back writes into, opened for writing; `file` gets its identity.
FileDescriptor OpenTarget(const std::string& path, const std::string& name, struct stat& file) {
    // There is no O_TRUNC, because the old content must stay until the journal is in place and
    // marked. O_NOFOLLOW makes a link as the last part of the path an error, so callers pass a
    // path whose links are already followed.
    FileDescriptor fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) throw HostError(SystemMessage(name, "cannot open for writing", errno));
    if (fstat(fd.get(), &file) != 0) throw HostError(SystemMessage(name, "cannot read", errno));
    if (!S_ISREG(file.st_mode)) throw HostError(name + ": not a regular file; nothing to copy back into");
    return fd;
}

// The journal that `mark` names, opened without following links and checked in full against
// the file `file` (named `name`) before any of it is used; throws HostError with the reason.
FileDescriptor OpenCheckedJournal(const CopyBackMark& mark, const struct stat& file, const std::string& name,
                                  JournalHeader& header) {
    const std::string& path = mark.journal;
    const auto refuse = [&](const std::string& why) {
        return HostError(name + ": the copy-back journal " + path + " " + why + "; nothing copied, " + name +
                         " left as it is");
    };
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0 && errno == ELOOP) throw refuse("is a symbolic link, not a journal");
    if (fd.get() < 0 && errno == ENOENT) throw refuse("is missing");
    if (fd.get() < 0) throw HostError(SystemMessage(path, "cannot read", errno));
    struct stat journal {};
    if (fstat(fd.get(), &journal) != 0) throw HostError(SystemMessage(path, "cannot read", errno));
    if (!S_ISREG(journal.st_mode)) throw refuse("is not a regular file");
    // Checked before the subtraction below, which would otherwise give a negative offset. For a
    // journal of 1128 bytes the header is read at 1000, and its output size must then be 1000.
    if (uint64_t(journal.st_size) < kJournalHeaderBytes) throw refuse("is cut short: it ends before its header");
    std::string bytes(kJournalHeaderBytes, '\0');
    if (!ReadAt(fd.get(), bytes.data(), bytes.size(), journal.st_size - off_t(kJournalHeaderBytes)))
        throw HostError(SystemMessage(path, "cannot read", errno));
    if (const std::string problem = DecodeJournalHeader(bytes, header); !problem.empty())
        throw refuse("is cut short or damaged: its last bytes are " + problem);
    // The earlier size and times in the header are not compared, as a half-written target need no
    // longer have them; device and inode stay the same while it is written into.
    if (header.device != uint64_t(file.st_dev) || header.inode != uint64_t(file.st_ino))
        throw refuse("belongs to another file");
    // A journal left from an earlier copy-back into this same inode passes the check above; the
    // token tells the two apart.
    if (header.token != mark.token) throw refuse("belongs to another copy-back than the one marked on the file");
    if (header.outputSize + kJournalHeaderBytes != uint64_t(journal.st_size))
        throw refuse("is " + std::to_string(journal.st_size) + " bytes, not the " +
                     std::to_string(header.outputSize + kJournalHeaderBytes) + " its header gives");
    // Last because it reads the whole output; the size check before it has made sure that the
    // header's own bytes are not counted in.
    if (ChecksumOf(fd.get(), header.outputSize, path) != header.outputChecksum)
        throw refuse("does not hold the bytes its header gives (the checksum differs)");
    return fd;
}

// The mark stores this path, and a later run may start in another working directory, so it has to
// be absolute. The root becomes empty because the caller adds "/" itself: "/name", not "//name".
std::string AbsoluteFolder(const std::string& path) {
    const std::string given = platform::DirectoryOf(path);
    char resolved[PATH_MAX];
    if (!realpath(given.c_str(), resolved)) throw HostError(SystemMessage(given, "cannot read", errno));
    const std::string folder = resolved;
    return folder == "/" ? "" : folder;
}

// Steps 3 and 4, with the journal checked and the target locked.
void CopyBackAndRemove(int journal, int target, const JournalHeader& header, const std::string& journalPath,
                       const std::string& name) {
    try {
        CopyOver(journal, target, header.outputSize, journalPath, name);
        // The mark goes before the journal. Stopped between the two, a run leaves a complete
        // target and a spare journal; the other way round, the mark would name a missing journal
        // and each later run would refuse the file.
        if (!RemoveMark(target)) throw HostError(SystemMessage(name, "cannot remove the copy-back mark", errno));
    } catch (const HostError& error) {
        throw HostError(std::string(error.what()) + "; " + InterruptedMessage(name, journalPath));
    }
    if (unlink(journalPath.c_str()) != 0)
        throw HostError(SystemMessage(journalPath, "cannot remove the finished journal", errno));
    platform::SyncFolder(platform::DirectoryOf(journalPath));
}

FileTime TimeOf(const struct timespec& time) { return FileTime{int64_t(time.tv_sec), uint32_t(time.tv_nsec)}; }

}  // namespace

std::string PendingCopyBackProblem(int fd, const std::string& name) {
    CopyBackMark mark;
    switch (ReadMark(fd, mark)) {
        case MarkState::None:
        case MarkState::Unsupported: return "";
        case MarkState::Present: return InterruptedMessage(name, mark.journal);
        case MarkState::Malformed: break;
    }
    return name +
           ": carries a copy-back mark (the extended attribute user.polflip.copy-back) that polflip-host did "
           "not write; if no copy-back into it is pending, remove the attribute";
}

// Opens the file itself and tries its lock, so a caller that already holds the exclusive lock must
// use the overload for a descriptor: flock treats separately opened descriptors as rivals, and the
// caller's own lock would look like another run's. A path that cannot be resolved or opened gives
// no problem here.
std::string PendingCopyBackProblem(const std::string& path) {
    if (path == "-") return "";
    std::string target;
    if (!platform::FollowLinks(path, target)) return "";
    struct stat named {};
    if (stat(target.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return "";
    const FileDescriptor fd(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return "";
    std::string problem = PendingCopyBackProblem(fd.get(), path);
    // A copy-back under way holds the file's lock, and ends by removing the mark.
    if (!problem.empty() && flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return path + ": another run is copying its flipped audio back into it; try again once that run has finished";
    return problem;
}

std::string KeepLinksProblem(const std::string& path) {
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    CopyBackMark mark;
    if (fd.get() < 0 || ReadMark(fd.get(), mark) != MarkState::Unsupported) return "";
    return path +
           ": its file system keeps no extended attributes, which --keep-links needs to mark a copy-back on "
           "the file itself; without --keep-links the name given gets the new file and its other names keep "
           "the old one";
}

void CopyBackThroughJournal(OutputFile& output, const struct stat* locked) {
    const std::string name = output.target();
    struct stat file {};
    const FileDescriptor target = OpenTarget(name, name, file);
    // Taking the lock again for the file the caller has locked would wait for ever, since this
    // descriptor was opened separately. If the path now leads to another file, the caller's lock
    // does not cover it and a new one is needed.
    if (!locked || !SameFile(*locked, file)) WaitForLock(target.get(), LOCK_EX, WaitInterrupted(name));
    if (const std::string problem = KeepLinksProblem(name); !problem.empty())
        throw HostError(problem + "; not replaced");
    if (const std::string problem = PendingCopyBackProblem(target.get(), name); !problem.empty())
        throw HostError(problem);

    // Step 1: the header after the output's bytes, and the whole kept under the journal's name.
    struct stat written {};
    // Measured before the header is appended, so this is both the audio's size and the offset
    // where the header goes.
    if (fstat(output.fd(), &written) != 0) throw HostError(SystemMessage(output.writtenPath(), "cannot read", errno));
    JournalHeader header;
    header.device = uint64_t(file.st_dev);
    header.inode = uint64_t(file.st_ino);
    header.sizeBefore = uint64_t(file.st_size);
    header.modifiedBefore = TimeOf(file.st_mtim);
    header.changedBefore = TimeOf(file.st_ctim);
    header.outputSize = uint64_t(written.st_size);
    header.outputChecksum = ChecksumOf(output.fd(), header.outputSize, output.writtenPath());
    if (!RandomToken(header.token)) throw HostError(SystemMessage(name, "cannot make a journal token", errno));
    const std::string bytes = EncodeJournalHeader(header);
    if (pwrite(output.fd(), bytes.data(), bytes.size(), written.st_size) != ssize_t(bytes.size()))
        throw HostError(SystemMessage(output.writtenPath(), "cannot write", errno ? errno : ENOSPC));
    const std::string folder = AbsoluteFolder(name);
    std::string journalName;
    // For inode 4711 this tries ".polflip-journal-4711", then ".polflip-journal-4711-2" and so on.
    // Keep returns false only for a name that is taken and throws for other failures, so the loop
    // does not spin on an error.
    for (int n = 1; journalName.empty(); ++n) {
        std::string candidate = kJournalName;
        candidate += std::to_string(file.st_ino);
        if (n > 1) candidate += '-' + std::to_string(n);
        if (output.Keep(candidate)) journalName = candidate;
    }
    CopyBackMark mark{header.token, folder + "/" + journalName};
    // Keep gave up the output's descriptor, so the journal is opened again under its new name.
    const FileDescriptor journal(open(mark.journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (journal.get() < 0) throw HostError(SystemMessage(mark.journal, "cannot read", errno));

    // Step 2: from here the file may change; until the mark is there, the journal is only a copy.
    if (!WriteMark(target.get(), mark)) {
        // Saved first, as unlink may overwrite errno. Removing the journal is allowed only here,
        // while the target still has its old content.
        const int error = errno;
        unlink(mark.journal.c_str());
        throw HostError(SystemMessage(name, "cannot mark the copy-back on the file", error) + "; not replaced");
    }
    CopyBackAndRemove(journal.get(), target.get(), header, mark.journal, name);
}

void FinishCopyBack(const std::string& path) {
    struct stat file {};
    const FileDescriptor target = OpenTarget(FollowLinks(path), path, file);
    // If another run is still copying, this waits for it to end; its mark is then gone, and the
    // check below reports that there is nothing to finish.
    WaitForLock(target.get(), LOCK_EX, WaitInterrupted(path));
    CopyBackMark mark;
    const MarkState state = ReadMark(target.get(), mark);
    if (state == MarkState::Malformed) throw HostError(PendingCopyBackProblem(target.get(), path));
    if (state != MarkState::Present) throw HostError(path + ": no interrupted copy-back to finish");
    JournalHeader header;
    const FileDescriptor journal = OpenCheckedJournal(mark, file, path, header);
    const CommitWindow window(false);
    CopyBackAndRemove(journal.get(), target.get(), header, mark.journal, path);
}

}  // namespace polflip::host
