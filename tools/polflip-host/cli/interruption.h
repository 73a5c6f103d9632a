// Ctrl-C and termination while a file is processed: the stream loop stops at the next block, or
// before the output replaces its target, and unwinds, so the temporary output is removed and the
// target stays as it was.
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

}  // namespace polflip::host
