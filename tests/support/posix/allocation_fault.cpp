// Natively the library's C++ allocations reach the program's operator new, so replacing it
// here sees every one of them.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "allocation_fault.h"

namespace {

bool g_active = false;
bool g_failed = false;
long g_count = 0;
long g_failAt = 0;
long g_outstanding = 0;

void* Allocate(std::size_t size, std::size_t alignment, bool mayThrow) {
    if (g_active) {
        if (++g_count == g_failAt) {
            g_failed = true;
            if (mayThrow) throw std::bad_alloc();
            return nullptr;
        }
        ++g_outstanding;
    }
    if (size == 0) size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    if (!block && mayThrow) throw std::bad_alloc();
    return block;
}

void Release(void* block) noexcept {
    if (!block) return;
    if (g_active) --g_outstanding;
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

AllocationFault::AllocationFault(long failAt) {
    g_count = 0;
    g_outstanding = 0;
    g_failed = false;
    g_failAt = failAt;
    g_active = true;
}

AllocationFault::~AllocationFault() { g_active = false; }

bool AllocationFault::Failed() const { return g_failed; }
long AllocationFault::Outstanding() const { return g_outstanding; }

}  // namespace polflip::test
