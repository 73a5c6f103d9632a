// The sign-flip loop, written once for every vector width. Each kernel file instantiates it
// with the traits of its instruction set and is compiled for that set; everything here has
// internal linkage, so no copy compiled for a wider set can stand in for another file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace polflip {
namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;

inline void FlipScalar(const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        bits ^= kSignBit;
        std::memcpy(out + i, &bits, sizeof bits);
    }
}

// V: the vector traits, with `Vector`, `kFloats`, `Sign()`, `Load` (unaligned), `Store`
// (aligned) and `Xor`. Stores are aligned to the vector width: a host's arrays need only be
// float-aligned (32-bit heaps give 8), and the loads follow wherever `in` lies.
template <class V>
inline void FlipLoop(const float* in, float* out, std::size_t count) {
    constexpr std::size_t width = V::kFloats;
    constexpr std::size_t bytes = width * sizeof(float);
    std::size_t i = (bytes - (reinterpret_cast<std::uintptr_t>(out) & (bytes - 1))) / sizeof(float) & (width - 1);
    if (i > count) i = count;
    FlipScalar(in, out, i);
    const typename V::Vector sign = V::Sign();
    for (; i + 4 * width <= count; i += 4 * width) {
        const auto a = V::Load(in + i), b = V::Load(in + i + width);
        const auto c = V::Load(in + i + 2 * width), d = V::Load(in + i + 3 * width);
        V::Store(out + i, V::Xor(a, sign));
        V::Store(out + i + width, V::Xor(b, sign));
        V::Store(out + i + 2 * width, V::Xor(c, sign));
        V::Store(out + i + 3 * width, V::Xor(d, sign));
    }
    for (; i + width <= count; i += width) V::Store(out + i, V::Xor(V::Load(in + i), sign));
    FlipScalar(in + i, out + i, count - i);
}

}  // namespace
}  // namespace polflip
