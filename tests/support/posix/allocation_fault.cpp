// Natively the library's C++ allocations reach the program's operator new, so replacing it
// here sees every one of them.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "allocation_fault_hooks.h"

namespace {

using polflip::test::CountAllocation;
using polflip::test::CountRelease;

// Shared by the operator new forms below. The counter is asked first, so a chosen failure never
// reaches the heap; mayThrow then decides between bad_alloc and null. The plain forms pass
// alignment 0, which selects malloc.
void* Allocate(std::size_t size, std::size_t alignment, bool mayThrow) {
    if (!CountAllocation()) {
        if (mayThrow) throw std::bad_alloc();
        return nullptr;
    }
    // malloc(0) may return null, which would pass for exhausted memory, while operator new must
    // return a non-null pointer even for size 0.
    if (size == 0) size = 1;
    // The size given to aligned_alloc is rounded up to a multiple of the alignment: 100 bytes at
    // alignment 64 become (100 + 63) / 64 * 64 = 128.
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (!block && mayThrow) throw std::bad_alloc();
    return block;
}

// free accepts blocks from both malloc and aligned_alloc, so the delete forms can drop their size
// and alignment. Null returns before the count, since it stands for no allocation.
void Release(void* block) noexcept {
    if (!block) return;
    CountRelease();
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 0, true); }
void* operator new[](std::size_t n) { return Allocate(n, 0, true); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), true); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace polflip::test {

// The replaced operators are in place from the program's start.
void InstallAllocationHooks() {}

}  // namespace polflip::test
