// A pipe (standard input, a FIFO) read by the host on its way to libsndfile: the container's
// header is walked as its bytes pass, and every byte counted, so that a pipe gets the checks a
// named file gets (the format its header declares, and the length). libsndfile reads the other
// end of a pipe of our own, as it would read the input itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "containers/container_walk.h"

namespace polflip::host {

class InputRelay {
public:
    // Takes `fd` (closed by the relay) and starts passing its bytes on. Throws HostError naming
    // `name` when it cannot make the pipe.
    InputRelay(int fd, const std::string& name);
    // Stops passing bytes (a writer of the input then sees its pipe closed) and waits for that.
    ~InputRelay();
    InputRelay(const InputRelay&) = delete;
    InputRelay& operator=(const InputRelay&) = delete;

    // The end libsndfile reads; once given to it, libsndfile owns it.
    int ReadEnd() const { return readEnd_; }
    // The walk of the header, once the samples' start has passed (or the input ended, or its
    // header was longer than the relay holds): waits for it.
    ContainerWalk Header();
    // After the reading: what is missing of the bytes the header declares, in words ("the file
    // is cut short: ..."); empty when they all came or the header declares no length.
    std::string CutShort();
    // The bytes up to the samples' start (and a little past), which hold the chunks before the
    // samples, once Header() has returned; taken once.
    std::vector<unsigned char> TakeHead();
    // Whether the stream has ended where its samples end: nothing after them went unread. Waits
    // a moment for the end of a stream that brought nothing past them.
    bool EndedWithSamples();

private:
    void Run();
    void Settle();  // under lock_

    int input_;
    int readEnd_ = -1, writeEnd_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable settled_;
    bool done_ = false;                // the header walk is final
    bool ended_ = false;               // the input reached its end (or failed)
    bool stopped_ = false;             // the relay stopped passing bytes, at the end or before it
    uint64_t bytes_ = 0;               // bytes taken from the input
    std::vector<unsigned char> head_;  // the first bytes, while the walk needs them
    ContainerWalk walk_;
    std::thread thread_;
};

}  // namespace polflip::host
