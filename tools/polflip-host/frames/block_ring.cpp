/*
 * Circulates pointers to a fixed set of blocks: free_ to the producer, filled_ to the consumer,
 * then back to free_. One mutex guards both lists and the two flags, and a block outside the lists
 * belongs to whoever took it.
 */
#include "frames/block_ring.h"

namespace polflip::host {

BlockRing::BlockRing(std::size_t blocks, std::size_t blockFrames, std::size_t frameBytes, BlockPool* pool)
    : blocks_(blocks) {
    // The lists point into blocks_, which must not be resized after this.
    for (FrameBlock& block : blocks_) {
        block.bytes = BlockPool::Take(pool, blockFrames * frameBytes);
        block.capacityFrames = blockFrames;
        free_.push_back(&block);
    }
}

FrameBlock* BlockRing::TakeFree() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
    if (stopped_) return nullptr;
    FrameBlock* block = free_.back();
    free_.pop_back();
    block->frames = 0;
    return block;
}

FrameBlock* BlockRing::TakeFilled() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || ended_ || !filled_.empty(); });
    // Stop abandons blocks still in line, while End lets the consumer drain them first.
    if (stopped_ || filled_.empty()) return nullptr;
    FrameBlock* block = filled_.front();
    filled_.pop_front();
    return block;
}

void BlockRing::PutFilled(FrameBlock* block) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        filled_.push_back(block);
    }
    // Producer and consumer wait on the same condition variable, so all are woken and each
    // rechecks its own condition.
    changed_.notify_all();
}

void BlockRing::PutFree(FrameBlock* block) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(block);
    }
    changed_.notify_all();
}

void BlockRing::End() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void BlockRing::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace polflip::host
