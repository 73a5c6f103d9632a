// A fixed set of byte blocks handed between two threads in order: the producer takes a free
// block, fills it and puts it in line; the consumer takes the blocks in that order and gives
// each back when done with it. The memory is allocated once, so the pipeline's footprint is
// the blocks' whatever the file's length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "frames/block_pool.h"

namespace polflip::host {

struct FrameBlock {
    BlockPool::Bytes bytes;
    std::size_t capacityFrames = 0;
    std::size_t frames = 0;  // the frames it holds
};

class BlockRing {
public:
    // The blocks' memory from `pool` when not null (and back to it at the end).
    BlockRing(std::size_t blocks, std::size_t blockFrames, std::size_t frameBytes, BlockPool* pool = nullptr);

    // A free block for the producer; null once the ring is stopped.
    FrameBlock* TakeFree();
    // The next filled block for the consumer; null at the end (the producer has ended and every
    // block is taken) or once the ring is stopped.
    FrameBlock* TakeFilled();
    void PutFilled(FrameBlock* block);
    void PutFree(FrameBlock* block);
    // The producer puts no more blocks in line.
    void End();
    // Either side gives up: every wait returns null from now on.
    void Stop();

private:
    std::vector<FrameBlock> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FrameBlock*> free_;
    std::deque<FrameBlock*> filled_;
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace polflip::host
