#include "cli/interruption.h"

#include <csignal>
#include <initializer_list>

namespace polflip::host {

namespace {

// A signal handler can only leave a flag behind.
volatile std::sig_atomic_t interrupted = 0;

void Note(int signal) { interrupted = signal; }

}  // namespace

void WatchForInterruption() {
    struct sigaction action {};
    action.sa_handler = &Note;
    // A second Ctrl-C stops at once (the target is still untouched; only the hidden temporary
    // file may stay behind).
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return interrupted != 0; }

int InterruptedExitCode() { return 128 + (interrupted ? int(interrupted) : SIGINT); }

HostError InterruptionError(const std::string& message) { return HostError(message, InterruptedExitCode()); }

}  // namespace polflip::host
