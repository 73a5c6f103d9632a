// A few threads that share one loop over a range: Run splits [0, count) into consecutive parts,
// hands all parts but the first to the threads, does the first on the caller's thread and
// returns when every part is done. The stream uses it for its per-sample conversions, which cost
// more than the plug-in's flip and the file's reads and writes together when done on one core.
// The threads start with the first split that needs them and never take the signals the stream
// loop watches for (see worker_thread.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace polflip::host {

class RangeWorkers {
public:
    // Up to `threads` parts at once, the caller's thread included (1: everything on the caller's).
    explicit RangeWorkers(unsigned threads);
    ~RangeWorkers();
    RangeWorkers(const RangeWorkers&) = delete;
    RangeWorkers& operator=(const RangeWorkers&) = delete;

    unsigned threads() const { return threads_; }

    // part(begin, end, index) for consecutive parts of [0, count), each of at least `least`
    // (the last may be shorter when count is), at most threads() of them, index from 0 in order.
    // `part` must not throw; the parts run at once, so they may share nothing they write.
    void Run(std::size_t count, std::size_t least,
             const std::function<void(std::size_t, std::size_t, std::size_t)>& part);

private:
    void Work(std::size_t index);

    unsigned threads_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(std::size_t, std::size_t, std::size_t)>* part_ = nullptr;
    std::size_t count_ = 0, parts_ = 0, step_ = 0;
    unsigned long long round_ = 0;  // counts the splits handed out, so that a worker takes each once
    std::size_t pending_ = 0;       // parts of this round not yet done by the workers
    bool stopping_ = false;
};

}  // namespace polflip::host
