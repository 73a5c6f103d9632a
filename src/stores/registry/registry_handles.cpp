/*
 * Hands out ascending numbers as key handles and maps them back to the opened keys, holding one
 * mutex for the whole of each add, find and remove.
 */
#include "registry_handles.h"

#include <limits>

namespace polflip::registry {
namespace {

std::uintptr_t Bits(Handle key) { return reinterpret_cast<std::uintptr_t>(key); }

// Handles step by 4, as the platform's do.
constexpr std::uintptr_t kStep = 4;

}  // namespace

// Tests only the low 32 bits for the 256 root values, so a root handle sign-extended to 64 bits,
// such as 0xFFFFFFFF80000001, is caught as well as 0x80000001.
bool IsReservedHandle(Handle key) {
    const std::uintptr_t bits = Bits(key);
    return bits < 0x10000 || (static_cast<std::uint32_t>(bits) & 0xFFFFFF00u) == 0x80000000u;
}

Result HandleTable::Add(OpenedKey key, Handle* out) {
    const std::lock_guard lock(mutex_);
    // Steps over the reserved block: from 0x80000000, 64 steps of 4 lead to 0x80000100.
    while (IsReservedHandle(reinterpret_cast<Handle>(next_))) {
        if (next_ > std::numeric_limits<std::uintptr_t>::max() - kStep) return kNotEnoughMemory;
        next_ += kStep;
    }
    // The last number stays unused, so that next_ never wraps back to numbers handed out.
    if (next_ > std::numeric_limits<std::uintptr_t>::max() - kStep) return kNotEnoughMemory;
    open_.emplace(next_, std::move(key));
    *out = reinterpret_cast<Handle>(next_);
    next_ += kStep;
    return kSuccess;
}

std::optional<OpenedKey> HandleTable::Find(Handle key) const {
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(Bits(key));
    if (it == open_.end()) return std::nullopt;
    return it->second;
}

bool HandleTable::Remove(Handle key) {
    const std::lock_guard lock(mutex_);
    return open_.erase(Bits(key)) != 0;
}

}  // namespace polflip::registry
