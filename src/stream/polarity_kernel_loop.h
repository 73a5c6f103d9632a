// The sign-flip loop, written once for every vector width with GCC's vector extensions. Each
// kernel file instantiates it with its width and is compiled for its instruction set (SSE2 or
// AVX2), which the compiler then uses for the vector operations. Everything here has internal
// linkage, so no copy compiled for a wider set can stand in for another file's.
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

// The vector types of the kernels: four and eight lanes of sign bits.
typedef std::uint32_t Lanes4 __attribute__((vector_size(16), may_alias));
typedef std::uint32_t Lanes8 __attribute__((vector_size(32), may_alias));

// One Vector of floats at a time, four vectors per step. Stores are aligned to the vector width: a
// host's arrays need only be float-aligned (32-bit heaps give 8), and the loads follow
// wherever `in` lies, so `in` == `out` and unrelated alignments both work. An `out` that is
// not float-aligned never reaches a vector boundary and is written one float at a time.
template <class Vector>
inline void FlipLoop(const float* in, float* out, std::size_t count) {
    constexpr std::size_t bytes = sizeof(Vector);
    constexpr std::size_t lanes = bytes / sizeof(float);
    auto load = [](const float* p) {
        Vector v;
        std::memcpy(&v, p, bytes);
        return v;
    };
    auto store = [](float* p, Vector v) { *static_cast<Vector*>(__builtin_assume_aligned(p, bytes)) = v; };

    if (reinterpret_cast<std::uintptr_t>(out) % alignof(float) != 0) return FlipScalar(in, out, count);
    std::size_t i = (bytes - (reinterpret_cast<std::uintptr_t>(out) & (bytes - 1))) / sizeof(float) & (lanes - 1);
    if (i > count) i = count;
    FlipScalar(in, out, i);
    Vector sign{};
    for (std::size_t k = 0; k < lanes; ++k) sign[k] = kSignBit;
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        const Vector a = load(in + i), b = load(in + i + lanes);
        const Vector c = load(in + i + 2 * lanes), d = load(in + i + 3 * lanes);
        store(out + i, a ^ sign);
        store(out + i + lanes, b ^ sign);
        store(out + i + 2 * lanes, c ^ sign);
        store(out + i + 3 * lanes, d ^ sign);
    }
    for (; i + lanes <= count; i += lanes) store(out + i, load(in + i) ^ sign);
    FlipScalar(in + i, out + i, count - i);
}

}  // namespace
}  // namespace polflip
