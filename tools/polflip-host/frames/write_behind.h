// Blocks of frames written to a file on a thread of its own, in the order they are handed
// over, while the stream loop computes the next ones. From construction until Finish (or
// destruction) that thread alone uses the file. With no blocks in line there is no thread: each
// block is written when it is handed over, on the caller's thread.
#pragma once

#include <sndfile.h>

#include <thread>

#include "frames/block_ring.h"
#include "frames/frame_io.h"

namespace polflip::host {

class WriteBehind {
public:
    // `blocks` in line (0: written on the caller's thread), their memory from `pool` when not
    // null.
    WriteBehind(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks,
                BlockPool* pool = nullptr);
    // Stops without writing what is still in line (a failed or interrupted stream).
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A block to fill with up to capacityFrames frames; null once a write has failed.
    FrameBlock* Free();
    // Puts a filled block (its `frames` set) in line to be written.
    void Submit(FrameBlock* block);
    // Writes what is in line and stops the thread; false when a write failed, then
    // systemError() holds the system's error of that write (0 when it gave none) and the file's
    // own error is libsndfile's.
    bool Finish();
    int systemError() const { return systemError_; }

private:
    void Run();
    // Writes `block`; false, with the cause kept, when that failed.
    bool WriteOut(const FrameBlock& block);

    SNDFILE* file_;
    FrameForm form_;
    BlockRing ring_;
    bool inline_;
    bool failed_ = false;
    int systemError_ = 0;
    std::thread thread_;
};

}  // namespace polflip::host
