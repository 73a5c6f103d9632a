// Ctrl-C and termination while a file is processed: the stream loop stops at the next block and
// unwinds, so the temporary output is removed and the target stays as it was.
#pragma once

namespace polflip::host {

// Installs the handlers (SIGINT, SIGTERM, SIGHUP) and ignores SIGXFSZ, so that a file size
// limit shows up as a failed write instead of killing the program.
void WatchForInterruption();
bool Interrupted();

}  // namespace polflip::host
