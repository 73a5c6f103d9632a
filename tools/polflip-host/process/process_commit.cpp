#include "process/process_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "files/link_journal.h"
#include "platform/posix/atomic_file.h"

namespace polflip::host {

namespace {

bool SameAsRead(const struct stat& read, const struct stat& now) {
    return read.st_dev == now.st_dev && read.st_ino == now.st_ino && read.st_size == now.st_size &&
           read.st_mtim.tv_sec == now.st_mtim.tv_sec && read.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

// The input file has changed since it was opened (replaced, written or removed); standard input
// and other streams are not looked at again.
bool InputChanged(const ProcessPlan& plan, const ProcessRequest& request) {
    if (request.input == "-" || !S_ISREG(plan.identity.st_mode)) return false;
    struct stat now {};
    return stat(request.input.c_str(), &now) != 0 || !SameAsRead(plan.identity, now);
}

// Keeps the complete output under a hidden name beside its target that no later run removes,
// and says where: the first free one of .OUT.polflip-kept, -2, -3 ..., taken by an exclusive
// create, so that runs keeping theirs at once never take one name.
[[noreturn]] void KeepChangedInputResult(OutputFile& target, const ProcessRequest& request) {
    const std::string base = platform::BaseName(target.target());
    const std::string folder = platform::DirectoryOf(target.target());
    for (int n = 1;; ++n) {
        std::string name = ".";
        name += base;
        name += ".polflip-kept";
        if (n > 1) name += '-' + std::to_string(n);
        if (!target.Keep(name)) continue;
        throw HostError(request.input + ": changed while it was read (another program replaced or wrote it); " +
                        request.output + " not replaced; the flipped audio of what was read is in " + folder + "/" +
                        name);
    }
}

}  // namespace

void CommitOutput(ProcessPlan& plan, const ProcessRequest& request, ProcessResult& result) {
    OutputFile& target = *plan.target;
    // A file that replaces another goes to disk before the look at IN, so that the look comes
    // right before the rename (the commit would flush it anyway). A new file is not flushed: no
    // copy of anything is at risk while it is not on disk yet, and the flush is most of the time
    // of writing it.
    struct stat existing {};
    const bool replaces = !target.streamed() && stat(target.target().c_str(), &existing) == 0;
    if (replaces && fsync(target.fd()) != 0) throw HostError(SystemMessage(target.target(), "cannot write", errno));
    // From the last look at IN to the end of the commit, no other run reads or replaces it.
    plan.inputLock.Wait(LOCK_EX, request.input + ": interrupted while waiting for another run to finish with it; " +
                                     request.output + " left as it was");
    if (InputChanged(plan, request)) {
        if (target.streamed())
            throw HostError(request.input +
                            ": changed while it was read (another program replaced or wrote it); the "
                            "audio streamed to " +
                            request.output + " may mix its old and new content");
        KeepChangedInputResult(target, request);
    }
    struct stat replaced {};
    const bool linked = !target.streamed() && stat(target.target().c_str(), &replaced) == 0 &&
                        S_ISREG(replaced.st_mode) && replaced.st_nlink > 1;
    if (Interrupted()) throw InterruptionError(request.input + ": interrupted; " + request.output + " left as it was");
    // The commit point: once the output starts to replace OUT, the run finishes it and its report.
    const CommitWindow window(request.finishAfterCommit);
    if (linked && request.keepLinks) {
        CopyBackThroughJournal(target, plan.inputLock.open() ? &plan.inputLock.identity() : nullptr);
    } else {
        target.Commit();
        if (linked) result.notes.push_back(LinksBroken{request.output, uint64_t(replaced.st_nlink)});
    }
    result.written = true;
    if (plan.plot) {
        std::vector<bool> flipped;
        for (const ChannelCheck& c : result.verification.channels) flipped.push_back(c.flipped);
        plan.plot->Write(WaveformPlotSvg(*plan.capture, flipped));
    }
}

int ResumeCopyBacks(const std::vector<std::string>& files, bool quiet) {
    int code = kExitOk;
    for (const std::string& file : files) {
        try {
            FinishCopyBack(file);
            if (!quiet) std::printf("%s: copy-back finished; it holds the flipped audio\n", file.c_str());
        } catch (const HostError& error) {
            std::fprintf(stderr, "polflip-host: %s\n", error.what());
            code = std::max(code, error.exitCode());  // an interruption (128 + the signal) above a failure
        }
    }
    std::fflush(stdout);
    return code;
}

}  // namespace polflip::host
