// The sign-flip kernels at every length and alignment, against plain negation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include "stream/polarity_kernel.h"
#include "stream/polarity_kernel_wide.h"

namespace polflip {
namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Both kernels and the dispatcher, every length up to a few vectors, every start within one.
TEST(PolarityKernel, FlipsExactlyTheGivenRange) {
    std::vector<void (*)(float*, std::size_t)> kernels = {&FlipSigns, &FlipSignsScalar};
    if (__builtin_cpu_supports("avx2")) kernels.push_back(&FlipSignsAvx2);
    for (auto kernel : kernels) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            for (std::size_t n = 0; n <= 140; ++n) {
                std::vector<float> data(n + 16);
                for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i) - 7.25f;
                const std::vector<float> before = data;
                kernel(data.data() + offset, n);
                for (std::size_t i = 0; i < data.size(); ++i) {
                    const bool inside = i >= offset && i < offset + n;
                    ASSERT_EQ(Bits(data[i]), Bits(before[i]) ^ (inside ? 0x80000000u : 0u))
                        << "offset " << offset << " n " << n << " i " << i;
                }
            }
        }
    }
}

TEST(PolarityKernel, EqualsMultiplyingByMinusOneAndStaysExactUnderFlushToZero) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);  // flush-to-zero and denormals-are-zero
    std::vector<float> data = {1e-45f, -1e-40f, 3.0f, -0.0f, 1e38f};
    std::vector<uint32_t> expected;
    for (float f : data) expected.push_back(Bits(f) ^ 0x80000000u);
    FlipSigns(data.data(), data.size());
    _mm_setcsr(saved);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(Bits(data[i]), expected[i]) << i;
    EXPECT_EQ(data[2], 3.0f * -1.0f);
}

}  // namespace
}  // namespace polflip
