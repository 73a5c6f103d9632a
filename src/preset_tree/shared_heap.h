// The heap that host and plug-in share: every block of a preset tree comes from the C runtime's
// malloc and goes back through its free, whichever side made it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace polflip::tree {

// Throws std::bad_alloc when the heap is out of memory; the entry points turn that into 0.
inline void* AllocateShared(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    return block;
}

inline void ReleaseShared(void* block) noexcept { std::free(block); }

}  // namespace polflip::tree
