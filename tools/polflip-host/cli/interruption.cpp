#include "cli/interruption.h"

#include <csignal>
#include <initializer_list>
#include <mutex>

namespace polflip::host {

namespace {

// A signal handler can only leave a flag behind.
volatile std::sig_atomic_t interrupted = 0;

void Note(int signal) { interrupted = signal; }

// The commit windows open in the batch's threads, and whether one closes the run.
std::mutex windows;
int openWindows = 0;
bool untilExit = false;
bool opened = false;

// `flags` SA_RESETHAND: a second signal stops at once (the target is still untouched; only the
// hidden temporary file may stay behind). 0: every signal is only noted.
void Install(int flags) {
    struct sigaction action {};
    action.sa_handler = &Note;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// As a first signal left the handlers: the next one stops at once.
void InstallDefault() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

}  // namespace

void WatchForInterruption() {
    Install(SA_RESETHAND);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return interrupted != 0; }

int InterruptedExitCode() { return 128 + (interrupted ? int(interrupted) : SIGINT); }

HostError InterruptionError(const std::string& message) { return HostError(message, InterruptedExitCode()); }

CommitWindow::CommitWindow(bool untilExitOfRun) : untilExit_(untilExitOfRun) {
    const std::lock_guard<std::mutex> lock(windows);
    opened = true;
    if (openWindows++ == 0) Install(0);
}

bool PastCommitPoint() {
    const std::lock_guard<std::mutex> lock(windows);
    return opened;
}

CommitWindow::~CommitWindow() {
    const std::lock_guard<std::mutex> lock(windows);
    untilExit = untilExit || untilExit_;
    if (--openWindows > 0 || untilExit) return;
    if (Interrupted()) InstallDefault();
    else Install(SA_RESETHAND);
}

}  // namespace polflip::host
