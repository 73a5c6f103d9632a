/*
 * Reads a sound file in blocks, on a thread or, without one, inside Next. Both ways go through
 * ReadInto, which fills a block and tells whether more can follow. On the thread, Run passes
 * filled blocks to Next through the ring and Done returns them for reuse.
 */
#include "frames/read_ahead.h"

#include "frames/worker_thread.h"

namespace polflip::host {

ReadAhead::ReadAhead(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks, BlockPool* pool,
                     std::optional<FlacMd5Check> md5)
    : file_(file),
      form_(form),
      ring_(blocks ? blocks : 1, blockFrames, form.frameBytes(), pool),
      inline_(blocks == 0),
      md5_(std::move(md5)) {
    // Started in the body, once the members that Run uses are built.
    if (!inline_) thread_ = StartWorkerThread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
    // Stopping comes before the join, since Run may be waiting for a free block.
    ring_.Stop();
    if (thread_.joinable()) thread_.join();
}

const FrameBlock* ReadAhead::Next() {
    if (!inline_) return ring_.TakeFilled();
    if (ended_) return nullptr;
    FrameBlock* block = ring_.TakeFree();  // the one block, given back by Done
    if (!block) return nullptr;
    // A short last read is still delivered: with blocks of 4096 and 5000 frames left, the calls
    // return 4096 frames, 904, then null.
    ended_ = !ReadInto(*block);
    if (block->frames) return block;
    ring_.PutFree(block);
    return nullptr;
}

bool ReadAhead::ReadInto(FrameBlock& block) {
    try {
        const sf_count_t wanted = sf_count_t(block.capacityFrames);
        const sf_count_t got = ReadFrames(file_, form_, block.bytes.get(), wanted);
        block.frames = got > 0 ? std::size_t(got) : 0;
        frames_ += block.frames;
        if (md5_)
            md5_->sum().AddLeftJustified(reinterpret_cast<const int32_t*>(block.bytes.get()),
                                         block.frames * std::size_t(form_.channels));
        if (got == wanted) return true;
        if (sf_error(file_) != SF_ERR_NO_ERROR) error_ = std::string("cannot read: ") + sf_strerror(file_);
        else if (md5_) error_ = md5_->Mismatch(frames_);
    } catch (...) {
        block.frames = 0;
        error_ = "cannot read: out of memory";
    }
    return false;
}

void ReadAhead::Run() {
    while (FrameBlock* block = ring_.TakeFree()) {
        const bool more = ReadInto(*block);
        if (block->frames) ring_.PutFilled(block);
        else ring_.PutFree(block);
        if (!more) break;
    }
    ring_.End();
}

}  // namespace polflip::host
