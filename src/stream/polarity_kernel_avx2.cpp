// Compiled with -mavx2: reached only through the run-time check in polarity_kernel.cpp.
#include <immintrin.h>

#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {
namespace {

struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t kFloats = 8;
    static Vector Sign() { return _mm256_set1_epi32(static_cast<int>(kSignBit)); }
    static Vector Load(const float* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(float* p, Vector v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vector Xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
};

}  // namespace

void FlipSignsAvx2(const float* in, float* out, std::size_t count) {
    FlipLoop<Avx2>(in, out, count);
    _mm256_zeroupper();
}

}  // namespace polflip
