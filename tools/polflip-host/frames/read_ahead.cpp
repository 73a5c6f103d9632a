/*
 * Fills free blocks from the file on a worker thread and queues them for the caller, until a short
 * read or an exception ends the ring. The error text is set before the ring is ended, so it is in
 * place when the caller sees the end.
 */
#include "frames/read_ahead.h"

#include "frames/worker_thread.h"

namespace polflip::host {

ReadAhead::ReadAhead(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks)
    : file_(file), form_(form), ring_(blocks, blockFrames, form.frameBytes()), thread_(StartWorkerThread([this] { Run(); })) {}

ReadAhead::~ReadAhead() {
    ring_.Stop();
    thread_.join();
}

void ReadAhead::Run() {
    try {
        while (FrameBlock* block = ring_.TakeFree()) {
            const sf_count_t wanted = sf_count_t(block->capacityFrames);
            const sf_count_t got = ReadFrames(file_, form_, block->bytes.get(), wanted);
            block->frames = got > 0 ? std::size_t(got) : 0;
            if (block->frames) ring_.PutFilled(block);
            else ring_.PutFree(block);
            // With blocks of 4 frames, 10 frames arrive as 4, 4 and 2, and the short block ends
            // the loop.
            if (got < wanted) {
                if (sf_error(file_) != SF_ERR_NO_ERROR) error_ = std::string("cannot read: ") + sf_strerror(file_);
                break;
            }
        }
    } catch (...) {
        error_ = "cannot read: out of memory";
    }
    ring_.End();
}

}  // namespace polflip::host
