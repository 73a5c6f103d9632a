// A thread of the stream's own (read-ahead, write-behind) that never takes the signals the
// stream loop watches for: Ctrl-C and termination land on the loop's thread, which stops at its
// next block, and a worker's read or write is never cut short by them.
#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace polflip::host {

template <typename Function>
std::thread StartWorkerThread(Function&& function) {
    sigset_t watched, previous;
    sigemptyset(&watched);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&watched, signal);
    // The new thread inherits the mask in force where it is created.
    pthread_sigmask(SIG_BLOCK, &watched, &previous);
    std::thread thread(std::forward<Function>(function));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace polflip::host
