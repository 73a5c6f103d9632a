// Ctrl-C and termination while a file is processed: the stream loop stops at the next block, or
// before the output replaces its target, and unwinds, so the temporary output is removed and the
// target stays as it was. From the commit point on (the output replacing its target), a run
// finishes what it does and says so: an exit status of 128 + the signal means "left as it was".
#pragma once

#include <string>

#include "cli/host_error.h"

namespace polflip::host {

// Installs the handlers (SIGINT, SIGTERM, SIGHUP) and ignores SIGXFSZ, so that a file size
// limit shows up as a failed write instead of killing the program.
void WatchForInterruption();
bool Interrupted();

// The error that ends an interrupted run: exit status 128 + the signal (130 for Ctrl-C), as a
// shell reports a program the signal stopped.
HostError InterruptionError(const std::string& message);
int InterruptedExitCode();

// Whether a CommitWindow was ever opened: a failure after it is no "left as it was".
bool PastCommitPoint();

// While one is alive, the signals are only noted, a second Ctrl-C included (which otherwise
// stops the program at once): what has begun to replace a file is finished. `untilExit`: the
// run ends after this, with its report; the signals stay noted only until then.
class CommitWindow {
public:
    explicit CommitWindow(bool untilExit);
    ~CommitWindow();
    CommitWindow(const CommitWindow&) = delete;
    CommitWindow& operator=(const CommitWindow&) = delete;

private:
    bool untilExit_;
};

}  // namespace polflip::host
