// The sign-flip kernels at every length and alignment, against plain negation: every kernel
// this CPU runs (scalar and SSE2 always, AVX2 where present), in place and out of place, and
// the dispatchers in front of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "stream/polarity_kernel.h"
#include "stream/polarity_kernels.h"

namespace polflip {
namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::vector<NamedKernel> KernelsUnderTest() {
    std::vector<NamedKernel> kernels(SupportedKernels().begin(), SupportedKernels().end());
    kernels.push_back({"FlipSignsCopy", &FlipSignsCopy});
    kernels.push_back({"SelectedFlipKernel", SelectedFlipKernel()});
    kernels.push_back({"FlipSigns", [](const float* in, float* out, std::size_t n) {
                           if (in != out) std::memcpy(out, in, n * sizeof(float));
                           FlipSigns(out, n);
                       }});
    return kernels;
}

TEST(PolarityKernel, EveryBuildRunsTheSse2Kernel) {
    std::string names;
    for (const NamedKernel& kernel : SupportedKernels()) names += std::string(kernel.name) + " ";
    RecordProperty("kernels", names);
    EXPECT_NE(names.find("sse2"), std::string::npos) << names;
    EXPECT_EQ(names.find("avx2") != std::string::npos, __builtin_cpu_supports("avx2") != 0) << names;
    EXPECT_EQ(SelectedFlipKernel(), SupportedKernels().back().flip) << "the widest is chosen";
}

// Outputs that are not even float-aligned, as a careless host might pass, in place and not:
// every float lands whole, and nothing around the range is touched.
TEST(PolarityKernel, WritesAnOutputThatIsNotFloatAligned) {
    for (const NamedKernel& kernel : KernelsUnderTest()) {
        for (const bool inPlace : {false, true}) {
            for (const std::size_t skew : {1, 2, 3}) {
                for (const std::size_t n : {1, 7, 33, 100}) {
                    SCOPED_TRACE(testing::Message() << kernel.name << (inPlace ? " in place" : "") << " skew " << skew
                                                    << " n " << n);
                    std::vector<float> source(n);
                    for (std::size_t i = 0; i < n; ++i) source[i] = static_cast<float>(i) + 0.5f;
                    std::vector<unsigned char> bytes((n + 2) * sizeof(float), 0xA5);
                    unsigned char* const first = bytes.data() + sizeof(float) + skew;
                    auto* out = reinterpret_cast<float*>(first);
                    if (inPlace) std::memcpy(first, source.data(), n * sizeof(float));
                    kernel.flip(inPlace ? out : source.data(), out, n);
                    for (std::size_t i = 0; i < n; ++i) {
                        uint32_t bits;
                        std::memcpy(&bits, first + i * sizeof(float), sizeof bits);
                        ASSERT_EQ(bits, Bits(source[i]) ^ 0x80000000u) << "i " << i;
                    }
                    for (std::size_t b = 0; b < bytes.size(); ++b) {
                        const bool inside = bytes.data() + b >= first && bytes.data() + b < first + n * sizeof(float);
                        if (!inside) {
                            ASSERT_EQ(bytes[b], 0xA5) << "byte " << b;
                        }
                    }
                }
            }
        }
    }
}

// Every length up to a few vectors, every start of the output within one vector, and inputs
// at other alignments than the output (shift -1: in place).
TEST(PolarityKernel, FlipsExactlyTheGivenRange) {
    for (const NamedKernel& kernel : KernelsUnderTest()) {
        for (const int shift : {-1, 0, 1, 3, 5}) {
            for (std::size_t offset = 0; offset < 8; ++offset) {
                for (std::size_t n = 0; n <= 140; ++n) {
                    SCOPED_TRACE(testing::Message() << kernel.name << " shift " << shift << " offset " << offset
                                                    << " n " << n);
                    std::vector<float> source(n + 16), out(n + 16, 99.0f);
                    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i) - 7.25f;
                    if (shift < 0) out = source;
                    const std::vector<float> before = out;
                    const float* in = shift < 0 ? out.data() + offset : source.data() + shift;
                    const std::vector<float> input(in, in + n);
                    kernel.flip(in, out.data() + offset, n);
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        const bool inside = i >= offset && i < offset + n;
                        const uint32_t expected = inside ? Bits(input[i - offset]) ^ 0x80000000u : Bits(before[i]);
                        ASSERT_EQ(Bits(out[i]), expected) << "i " << i;
                    }
                    if (shift >= 0) {
                        ASSERT_EQ(std::vector<float>(in, in + n), input) << "the input stays";
                    }
                }
            }
        }
    }
}

TEST(PolarityKernel, EqualsMultiplyingByMinusOneAndStaysExactUnderFlushToZero) {
    for (const NamedKernel& kernel : KernelsUnderTest()) {
        SCOPED_TRACE(kernel.name);
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040);  // flush-to-zero and denormals-are-zero
        std::vector<float> data = {1e-45f, -1e-40f, 3.0f, -0.0f, 1e38f, 1e-45f, -2.5f, 7.0f, 1e-44f};
        std::vector<uint32_t> expected;
        for (float f : data) expected.push_back(Bits(f) ^ 0x80000000u);
        kernel.flip(data.data(), data.data(), data.size());
        _mm_setcsr(saved);
        for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(Bits(data[i]), expected[i]) << i;
        EXPECT_EQ(data[2], 3.0f * -1.0f);
    }
}

}  // namespace
}  // namespace polflip
