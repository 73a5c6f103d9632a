// Memory for the blocks of the streams of a batch: a block given back is kept for the next
// stream that asks for about as many bytes, so that the files after the first ones reuse memory
// already mapped in place of mapping new memory (a page fault per 4 KiB touched) and giving it
// back at the end of each file. What is kept is bounded; the pool frees it when it goes.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace polflip::host {

class BlockPool {
public:
    // Gives a block back to its pool, or frees it when it has none.
    struct Giver {
        BlockPool* pool = nullptr;
        std::size_t bytes = 0;
        void operator()(unsigned char* block) const;
    };
    using Bytes = std::unique_ptr<unsigned char[], Giver>;

    // At least `bytes` bytes (their contents left as they are), from `pool` when not null.
    static Bytes Take(BlockPool* pool, std::size_t bytes);

    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

private:
    void Keep(unsigned char* block, std::size_t bytes);

    std::mutex mutex_;
    std::multimap<std::size_t, unsigned char*> kept_;  // by size
    std::size_t keptBytes_ = 0;
};

}  // namespace polflip::host
