// Built with -mavx2: reached only through FlipSigns' run-time check.
#include <cstdint>
#include <immintrin.h>

#include "stream/polarity_kernel_wide.h"

namespace polflip {

void FlipSignsAvx2(float* samples, std::size_t count) {
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    // Align the stores: a host's arrays need only be float-aligned, and 32-bit heaps give 8.
    std::size_t i = (32 - (reinterpret_cast<std::uintptr_t>(samples) & 31)) / 4 & 7;
    if (i > count) i = count;
    FlipSignsScalar(samples, i);
    for (; i + 32 <= count; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(samples + i);
        const __m256i a = _mm256_load_si256(p), b = _mm256_load_si256(p + 1);
        const __m256i c = _mm256_load_si256(p + 2), d = _mm256_load_si256(p + 3);
        _mm256_store_si256(p, _mm256_xor_si256(a, sign));
        _mm256_store_si256(p + 1, _mm256_xor_si256(b, sign));
        _mm256_store_si256(p + 2, _mm256_xor_si256(c, sign));
        _mm256_store_si256(p + 3, _mm256_xor_si256(d, sign));
    }
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(samples + i);
        _mm256_store_si256(p, _mm256_xor_si256(_mm256_load_si256(p), sign));
    }
    _mm256_zeroupper();
    FlipSignsScalar(samples + i, count - i);
}

}  // namespace polflip
