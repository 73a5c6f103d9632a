/*
 * Splits a range among the calling thread and waiting workers, one round at a time. Run publishes
 * the split under the mutex and raises the round number; each worker with a part copies its
 * bounds, works unlocked and counts pending_ down until Run may return. One round's state is
 * shared by all, so calls to Run must not overlap.
 */
#include "frames/range_workers.h"

#include <algorithm>

#include "frames/worker_thread.h"

namespace polflip::host {

RangeWorkers::RangeWorkers(unsigned threads) : threads_(std::max(1u, threads)) {}

RangeWorkers::~RangeWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void RangeWorkers::Run(std::size_t count, std::size_t least,
                       const std::function<void(std::size_t, std::size_t, std::size_t)>& part) {
    // For count 5, least 1 and 4 threads, most is 4 and step rounds up to 2, which leaves 3 parts:
    // 2, 2 and 1.
    const std::size_t most = std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1, threads_);
    const std::size_t step = (count + most - 1) / most;
    // Parts of `step` elements, the last one the rest: none is empty.
    const std::size_t parts = step ? (count + step - 1) / step : 1;
    if (parts <= 1) {
        if (count) part(0, count, 0);
        return;
    }
    // Worker i takes part i + 1 of every split; a split of fewer parts leaves the others idle.
    while (workers_.size() + 1 < parts) {
        const std::size_t index = workers_.size() + 1;
        workers_.push_back(StartWorkerThread([this, index] { Work(index); }));
    }
    {
        std::lock_guard lock(mutex_);
        part_ = &part;
        count_ = count, parts_ = parts, step_ = step;
        pending_ = parts - 1;
        ++round_;
    }
    start_.notify_all();
    part(0, std::min(step, count), 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    part_ = nullptr;
}

void RangeWorkers::Work(std::size_t index) {
    unsigned long long seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        // A worker started after earlier rounds may wake for an old one; its index is not below
        // that round's parts_, so it goes back to waiting.
        if (index >= parts_) continue;
        const auto* part = part_;
        const std::size_t begin = std::min(index * step_, count_), end = std::min(begin + step_, count_);
        lock.unlock();
        (*part)(begin, end, index);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

}  // namespace polflip::host
