/*
 * Writes submitted blocks to a sound file in order, on a thread or inside Submit. A block goes
 * from Free to the caller, through Submit to WriteOut, and back to the ring. A failed write sets
 * failed_, which ends the supply from Free and is reported by Finish.
 */
#include "frames/write_behind.h"

#include <cerrno>

#include "frames/worker_thread.h"

namespace polflip::host {

WriteBehind::WriteBehind(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks,
                         BlockPool* pool)
    : file_(file), form_(form), ring_(blocks ? blocks : 1, blockFrames, form.frameBytes(), pool), inline_(blocks == 0) {
    if (!inline_) thread_ = StartWorkerThread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
    ring_.Stop();
    if (thread_.joinable()) thread_.join();
}

FrameBlock* WriteBehind::Free() {
    if (inline_ && failed_) return nullptr;
    return ring_.TakeFree();
}

void WriteBehind::Submit(FrameBlock* block) {
    if (!inline_) {
        ring_.PutFilled(block);
        return;
    }
    WriteOut(*block);
    ring_.PutFree(block);
}

bool WriteBehind::Finish() {
    // Ending the ring lets Run write what is in line; after the join, failed_ can be read without
    // a lock.
    ring_.End();
    if (thread_.joinable()) thread_.join();
    return !failed_;
}

bool WriteBehind::WriteOut(const FrameBlock& block) {
    try {
        // Cleared so that an older error is not reported as this write's.
        errno = 0;
        const sf_count_t frames = sf_count_t(block.frames);
        if (WriteFrames(file_, form_, block.bytes.get(), frames) == frames) return true;
        systemError_ = errno;
    } catch (...) {
        systemError_ = ENOMEM;
    }
    failed_ = true;
    return false;
}

void WriteBehind::Run() {
    while (FrameBlock* block = ring_.TakeFilled()) {
        if (!WriteOut(*block)) break;
        ring_.PutFree(block);
    }
    // After a failure nothing more is written: the stream loop's next Free() says so.
    if (failed_) ring_.Stop();
}

}  // namespace polflip::host
