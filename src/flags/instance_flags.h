// The two flag bytes of an instance, as the library reads and writes them. The settings panel
// writes them on the window's thread while ProcessStream reads them on the audio thread, so
// every access inside the library is atomic (relaxed: each byte stands alone, and a block is
// processed with the flags as they were when its call began). The bytes stay plain uint8_t at
// offsets 0 and 1, as hosts see them.
#pragma once

#include <atomic>
#include <cstdint>

#include "polflip/polflip.h"

namespace polflip {

struct Flags {
    std::uint8_t left = 0;
    std::uint8_t right = 0;
};

inline std::uint8_t LoadFlag(const std::uint8_t& flag) {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(flag)).load(std::memory_order_relaxed);
}

inline void StoreFlag(std::uint8_t& flag, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(flag).store(value, std::memory_order_relaxed);
}

inline Flags LoadFlags(const EffectInstance& instance) {
    return Flags{LoadFlag(instance.flipLeft), LoadFlag(instance.flipRight)};
}

inline void StoreFlags(EffectInstance& instance, Flags flags) {
    StoreFlag(instance.flipLeft, flags.left);
    StoreFlag(instance.flipRight, flags.right);
}

static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free, "flag bytes are read and written without a lock");

}  // namespace polflip
