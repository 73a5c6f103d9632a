#include "stream/polarity_kernel.h"

#include <cstring>
#include <emmintrin.h>

#include "stream/polarity_kernel_wide.h"

namespace polflip {
namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;

// SSE2: the floor of both builds.
void FlipSignsSse2(float* samples, std::size_t count) {
    const __m128i sign = _mm_set1_epi32(static_cast<int>(kSignBit));
    std::size_t i = (16 - (reinterpret_cast<std::uintptr_t>(samples) & 15)) / 4 & 3;
    if (i > count) i = count;
    FlipSignsScalar(samples, i);
    for (; i + 16 <= count; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(samples + i);
        const __m128i a = _mm_load_si128(p), b = _mm_load_si128(p + 1);
        const __m128i c = _mm_load_si128(p + 2), d = _mm_load_si128(p + 3);
        _mm_store_si128(p, _mm_xor_si128(a, sign));
        _mm_store_si128(p + 1, _mm_xor_si128(b, sign));
        _mm_store_si128(p + 2, _mm_xor_si128(c, sign));
        _mm_store_si128(p + 3, _mm_xor_si128(d, sign));
    }
    for (; i + 4 <= count; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(samples + i);
        _mm_store_si128(p, _mm_xor_si128(_mm_load_si128(p), sign));
    }
    FlipSignsScalar(samples + i, count - i);
}

}  // namespace

void FlipSignsScalar(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        bits ^= kSignBit;
        std::memcpy(samples + i, &bits, sizeof bits);
    }
}

void FlipSigns(float* samples, std::size_t count) {
    // The vector kernels align to their width from a float-aligned start.
    if (reinterpret_cast<std::uintptr_t>(samples) % alignof(float) != 0) return FlipSignsScalar(samples, count);
    if (__builtin_cpu_supports("avx2")) {
        FlipSignsAvx2(samples, count);
    } else {
        FlipSignsSse2(samples, count);
    }
}

std::size_t ChannelCount(const SampleBlock& block) {
    if (!block.channelBegin || block.channelEnd < block.channelBegin) return 0;
    return static_cast<std::size_t>(block.channelEnd - block.channelBegin);
}

void FlipPolarity(const SampleBlock& block, std::uint32_t frames, const EffectInstance& instance) {
    const std::size_t channels = ChannelCount(block);
    if (channels > 2) return;
    if (instance.flipLeft == 1 && channels >= 1) FlipSigns(block.channelBegin[0], frames);
    if (instance.flipRight == 1 && channels == 2) FlipSigns(block.channelBegin[1], frames);
}

}  // namespace polflip
