// The sign-flip loop, written once for every vector width with GCC's vector extensions. Each
// kernel file instantiates it with its width and is compiled for its instruction set (SSE2,
// AVX2 or AVX-512), which the compiler then uses for the vector operations. Everything here has
// internal linkage, so no copy compiled for a wider set can stand in for another file's.
#pragma once

#include <algorithm>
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

// The vector types of the kernels: four, eight and sixteen lanes of sign bits.
template <std::size_t Lanes>
struct VectorOf;
template <>
struct VectorOf<4> {
    typedef std::uint32_t type __attribute__((vector_size(16), may_alias));
};
template <>
struct VectorOf<8> {
    typedef std::uint32_t type __attribute__((vector_size(32), may_alias));
};
template <>
struct VectorOf<16> {
    typedef std::uint32_t type __attribute__((vector_size(64), may_alias));
};

// One Vector of floats at a time, four vectors per step, with no loop of single floats at
// either end: the first and the last vector of the range are loaded before anything of them is
// stored (the last once the four-vector steps have stopped short of it) and written last,
// unaligned, over the aligned body's edges. The values written twice are the same both times,
// so `in` == `out` works as well as ranges apart. The body's stores are aligned to the vector
// width (a host's arrays need only be float-aligned; 32-bit heaps give 8), its loads follow
// wherever `in` lies. A range shorter than one vector takes the next narrower width; an `out`
// that is not float-aligned never reaches a vector boundary and is written one float at a time.
template <std::size_t Lanes>
inline void FlipLoop(const float* in, float* out, std::size_t count) {
    using Vector = typename VectorOf<Lanes>::type;
    constexpr std::size_t bytes = sizeof(Vector);
    constexpr std::size_t lanes = Lanes;
    if (count < lanes) {
        if constexpr (lanes > 4) return FlipLoop<lanes / 2>(in, out, count);
        return FlipScalar(in, out, count);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(out);
    if (address % alignof(float) != 0) return FlipScalar(in, out, count);

    // Vectors pass by reference: by value, a lambda's signature would depend on the
    // instruction set that the including file is compiled for.
    auto load = [](const float* p, Vector& v) { std::memcpy(&v, p, bytes); };
    auto storeAligned = [](float* p, const Vector& v) {
        *static_cast<Vector*>(__builtin_assume_aligned(p, bytes)) = v;
    };
    auto storeAnywhere = [](float* p, const Vector& v) { std::memcpy(p, &v, bytes); };
    Vector sign{};
    for (std::size_t k = 0; k < lanes; ++k) sign[k] = kSignBit;

    Vector head, tail, a, b, c, d;
    load(in, head);
    std::size_t i = (bytes - address % bytes) % bytes / sizeof(float);  // the first aligned float
    for (; i + 5 * lanes <= count; i += 4 * lanes) {
        load(in + i, a);
        load(in + i + lanes, b);
        load(in + i + 2 * lanes, c);
        load(in + i + 3 * lanes, d);
        storeAligned(out + i, a ^ sign);
        storeAligned(out + i + lanes, b ^ sign);
        storeAligned(out + i + 2 * lanes, c ^ sign);
        storeAligned(out + i + 3 * lanes, d ^ sign);
    }
    load(in + count - lanes, tail);  // nothing from there on has been stored yet
    for (; i + lanes <= count; i += lanes) {
        load(in + i, a);
        storeAligned(out + i, a ^ sign);
    }
    storeAnywhere(out + count - lanes, tail ^ sign);
    storeAnywhere(out, head ^ sign);
}

// Two arrays flipped in place in one pass, two vectors of each per step: the two streams of
// loads and stores run side by side, which the memory system serves faster than one array
// after the other once they no longer fit the nearer caches. Each array keeps its own aligned
// body and its own first and last vectors, as in FlipLoop; the two bodies walk in step from
// their own first aligned float. Ranges shorter than four vectors, ranges that overlap (each
// float of both is then flipped twice, as one array after the other flips it) and arrays that
// are not float-aligned are flipped one after the other by FlipLoop.
template <std::size_t Lanes>
inline void FlipPairLoop(float* left, float* right, std::size_t count) {
    using Vector = typename VectorOf<Lanes>::type;
    constexpr std::size_t bytes = sizeof(Vector);
    constexpr std::size_t lanes = Lanes;
    const auto leftAddress = reinterpret_cast<std::uintptr_t>(left);
    const auto rightAddress = reinterpret_cast<std::uintptr_t>(right);
    const bool apart =
        leftAddress + count * sizeof(float) <= rightAddress || rightAddress + count * sizeof(float) <= leftAddress;
    if (count < 4 * lanes || !apart || (leftAddress | rightAddress) % alignof(float) != 0) {
        FlipLoop<Lanes>(left, left, count);
        FlipLoop<Lanes>(right, right, count);
        return;
    }

    auto load = [](const float* p, Vector& v) { std::memcpy(&v, p, bytes); };
    auto storeAligned = [](float* p, const Vector& v) {
        *static_cast<Vector*>(__builtin_assume_aligned(p, bytes)) = v;
    };
    auto storeAnywhere = [](float* p, const Vector& v) { std::memcpy(p, &v, bytes); };
    Vector sign{};
    for (std::size_t k = 0; k < lanes; ++k) sign[k] = kSignBit;

    Vector leftHead, leftTail, rightHead, rightTail, a, b, c, d;
    load(left, leftHead);
    load(right, rightHead);
    std::size_t l = (bytes - leftAddress % bytes) % bytes / sizeof(float);
    std::size_t r = (bytes - rightAddress % bytes) % bytes / sizeof(float);
    // Steps of two vectors of each that end at least one vector before the end of both: one
    // counter and two pointers, which the 32-bit build keeps in registers.
    const std::size_t steps = (count - lanes - std::max(l, r)) / (2 * lanes);
    float* pl = left + l;
    float* pr = right + r;
    for (std::size_t k = 0; k < steps; ++k, pl += 2 * lanes, pr += 2 * lanes) {
        load(pl, a);
        load(pl + lanes, b);
        load(pr, c);
        load(pr + lanes, d);
        storeAligned(pl, a ^ sign);
        storeAligned(pl + lanes, b ^ sign);
        storeAligned(pr, c ^ sign);
        storeAligned(pr + lanes, d ^ sign);
    }
    l += steps * 2 * lanes;
    r += steps * 2 * lanes;
    load(left + count - lanes, leftTail);  // nothing from there on has been stored yet
    load(right + count - lanes, rightTail);
    for (; l + lanes <= count; l += lanes) {
        load(left + l, a);
        storeAligned(left + l, a ^ sign);
    }
    for (; r + lanes <= count; r += lanes) {
        load(right + r, a);
        storeAligned(right + r, a ^ sign);
    }
    storeAnywhere(left + count - lanes, leftTail ^ sign);
    storeAnywhere(right + count - lanes, rightTail ^ sign);
    storeAnywhere(left, leftHead ^ sign);
    storeAnywhere(right, rightHead ^ sign);
}

}  // namespace
}  // namespace polflip
