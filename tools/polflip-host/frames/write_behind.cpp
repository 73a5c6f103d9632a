/*
 * Takes filled blocks in order on a worker thread, writes them and returns them for refilling. A
 * short write or an exception records the failure and stops the ring. Finish ends the queue and
 * joins before it reads failed_, which has no lock of its own.
 */
#include "frames/write_behind.h"

#include <cerrno>

#include "frames/worker_thread.h"

namespace polflip::host {

WriteBehind::WriteBehind(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks,
                         std::function<void()> written)
    : file_(file), form_(form), ring_(blocks, blockFrames, form.frameBytes()), written_(std::move(written)),
      thread_(StartWorkerThread([this] { Run(); })) {}

WriteBehind::~WriteBehind() {
    ring_.Stop();
    // Finish may have joined the thread already, and a second join would throw.
    if (thread_.joinable()) thread_.join();
}

bool WriteBehind::Finish() {
    ring_.End();
    if (thread_.joinable()) thread_.join();
    return !failed_;
}

void WriteBehind::Run() {
    try {
        while (FrameBlock* block = ring_.TakeFilled()) {
            // Cleared so that an error left by an earlier call is not reported as this write's.
            errno = 0;
            const sf_count_t frames = sf_count_t(block->frames);
            if (WriteFrames(file_, form_, block->bytes.get(), frames) != frames) {
                systemError_ = errno;
                failed_ = true;
                break;
            }
            ring_.PutFree(block);
            if (written_) written_();
        }
    } catch (...) {
        systemError_ = ENOMEM;
        failed_ = true;
    }
    // After a failure nothing more is written: the stream loop's next Free() says so.
    if (failed_) ring_.Stop();
}

}  // namespace polflip::host
