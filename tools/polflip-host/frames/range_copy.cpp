#include "frames/range_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "frames/worker_thread.h"

namespace polflip::host {

namespace {

// The turn's value once the copy stops: no chunk has that index.
constexpr uint64_t kStopped = UINT64_MAX;

class Copy {
public:
    Copy(const RangeCopyPlan& plan, ChunkSteps& steps)
        : plan_(plan), steps_(steps), chunks_((plan.frames + plan.chunkFrames - 1) / plan.chunkFrames) {}

    void Work(unsigned worker, const std::function<bool(uint64_t)>* watch);
    RangeCopyEnd end() const { return end_; }
    void Fail(std::exception_ptr failure) {
        Stop([failure](RangeCopyEnd& end) { end.failure = failure; });
    }

private:
    bool Stopped() const { return turn_.load(std::memory_order_acquire) == kStopped; }
    // Keeps the first cause and wakes every thread waiting for its turn.
    template <typename Cause>
    void Stop(Cause cause) {
        {
            std::lock_guard lock(mutex_);
            if (end_.whole()) cause(end_);
        }
        turn_.store(kStopped, std::memory_order_release);
        turn_.notify_all();
    }
    bool ReadAll(unsigned char* bytes, std::size_t count, uint64_t at);
    bool WriteAll(const unsigned char* bytes, std::size_t count, uint64_t at);
    // Waits for chunk `index`'s turn; false once the copy has stopped.
    bool WaitTurn(uint64_t index);

    const RangeCopyPlan& plan_;
    ChunkSteps& steps_;
    const uint64_t chunks_;
    std::atomic<uint64_t> turn_{0};  // the chunk whose InTurn runs next
    std::atomic<uint64_t> written_{0};
    std::mutex mutex_;
    RangeCopyEnd end_;
};

bool Copy::ReadAll(unsigned char* bytes, std::size_t count, uint64_t at) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = pread(plan_.inFd, bytes + done, count - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            Stop([error](RangeCopyEnd& end) { end.readError = error; });
            return false;
        }
        if (got == 0) {
            Stop([](RangeCopyEnd& end) { end.inputEnded = true; });
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

bool Copy::WriteAll(const unsigned char* bytes, std::size_t count, uint64_t at) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = pwrite(plan_.outFd, bytes + done, count - done, off_t(at + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : ENOSPC;
            Stop([error](RangeCopyEnd& end) { end.writeError = error; });
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool Copy::WaitTurn(uint64_t index) {
    for (uint64_t now = turn_.load(std::memory_order_acquire); now != index;
         now = turn_.load(std::memory_order_acquire)) {
        if (now == kStopped) return false;
        turn_.wait(now, std::memory_order_acquire);
    }
    return true;
}

void Copy::Work(unsigned worker, const std::function<bool(uint64_t)>* watch) {
    BlockPool::Bytes buffer;
    try {
        buffer = BlockPool::Take(plan_.pool, plan_.chunkFrames * plan_.frameBytes);
    } catch (...) {
        Fail(std::current_exception());
        return;
    }
    unsigned char* const bytes = buffer.get();
    for (uint64_t index = worker; index < chunks_ && !Stopped(); index += plan_.threads) {
        const uint64_t first = index * plan_.chunkFrames;
        const std::size_t frames = std::size_t(std::min<uint64_t>(plan_.chunkFrames, plan_.frames - first));
        const std::size_t count = frames * plan_.frameBytes;
        const uint64_t offset = first * plan_.frameBytes;
        if (!ReadAll(bytes, count, plan_.inStart + offset)) return;
        try {
            steps_.Before(worker, bytes, frames);
            if (!WaitTurn(index)) return;
            steps_.InTurn(worker, frames);
            uint64_t expected = index;
            // Another thread may have stopped the copy meanwhile: the stop stands.
            if (!turn_.compare_exchange_strong(expected, index + 1, std::memory_order_acq_rel)) return;
            turn_.notify_all();
            steps_.After(worker, bytes, frames);
        } catch (...) {
            Fail(std::current_exception());
            return;
        }
        if (!WriteAll(bytes, count, plan_.outStart + offset)) return;
        const uint64_t done = written_.fetch_add(frames, std::memory_order_relaxed) + frames;
        if (watch && *watch && !(*watch)(done)) {
            Stop([](RangeCopyEnd& end) { end.stopped = true; });
            return;
        }
    }
}

// The output's room reserved at once on a disk's file system, which then allocates its blocks
// in one go, not a page at a time under the file's lock at each write (ext4 writes about a fifth
// faster so). Not on tmpfs, whose reservation clears every page on one thread first. Where it
// cannot (a full disk, no support), the writes find out for themselves.
void ReserveRoom(int fd, uint64_t at, uint64_t bytes) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0 || fs.f_type == TMPFS_MAGIC) return;
    fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(at), off_t(bytes));
}

}  // namespace

RangeCopyEnd CopyRanges(const RangeCopyPlan& plan, ChunkSteps& steps, const std::function<bool(uint64_t)>& watch) {
    if (plan.frames == 0 || plan.chunkFrames == 0 || plan.frameBytes == 0) return {};
    const uint64_t chunks = (plan.frames + plan.chunkFrames - 1) / plan.chunkFrames;
    const unsigned threads = unsigned(std::clamp<uint64_t>(plan.threads, 1, chunks));
    ReserveRoom(plan.outFd, plan.outStart, plan.frames * plan.frameBytes);
    RangeCopyPlan shared = plan;
    shared.threads = threads;
    Copy run(shared, steps);
    std::vector<std::thread> others;
    try {
        for (unsigned worker = 1; worker < threads; ++worker)
            others.push_back(StartWorkerThread([&run, worker] { run.Work(worker, nullptr); }));
    } catch (...) {
        // Fewer threads than planned cannot cover their chunks: the started ones are stopped.
        run.Fail(std::current_exception());
        for (std::thread& other : others) other.join();
        return run.end();
    }
    run.Work(0, &watch);
    for (std::thread& other : others) other.join();
    return run.end();
}

}  // namespace polflip::host
