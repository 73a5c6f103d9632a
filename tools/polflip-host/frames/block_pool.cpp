#include "frames/block_pool.h"

namespace polflip::host {

namespace {

// Beyond this the pool frees what it is given: a batch's streams together hold less.
constexpr std::size_t kMostKeptBytes = std::size_t{256} << 20;

}  // namespace

void BlockPool::Giver::operator()(unsigned char* block) const {
    if (pool) pool->Keep(block, bytes);
    else delete[] block;
}

BlockPool::Bytes BlockPool::Take(BlockPool* pool, std::size_t bytes) {
    if (pool) {
        const std::lock_guard<std::mutex> lock(pool->mutex_);
        // A kept block up to twice the size asked for: blocks of other formats differ a little.
        const auto it = pool->kept_.lower_bound(bytes);
        if (it != pool->kept_.end() && it->first / 2 <= bytes) {
            Bytes taken(it->second, Giver{pool, it->first});
            pool->keptBytes_ -= it->first;
            pool->kept_.erase(it);
            return taken;
        }
    }
    return Bytes(new unsigned char[bytes], Giver{pool, bytes});
}

void BlockPool::Keep(unsigned char* block, std::size_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (keptBytes_ + bytes <= kMostKeptBytes) {
            try {
                kept_.emplace(bytes, block);
                keptBytes_ += bytes;
                return;
            } catch (...) {
                // No room to note it: freed below.
            }
        }
    }
    delete[] block;
}

BlockPool::~BlockPool() {
    for (const auto& [bytes, block] : kept_) delete[] block;
}

}  // namespace polflip::host
