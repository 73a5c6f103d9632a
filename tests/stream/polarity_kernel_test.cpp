// The sign-flip kernels at every length and alignment, against plain negation: each kernel of
// the build (scalar, SSE2, AVX2, AVX-512) on a CPU that has its instruction set, skipped with
// a message on one that has not, in place and out of place, and the entry points in front of
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "stream/polarity_kernel.h"
#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {
namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

bool Always() { return true; }

}  // namespace

void PrintTo(const NamedKernel& kernel, std::ostream* os) { *os << kernel.name; }

namespace {

std::vector<NamedKernel> KernelsUnderTest() {
    std::vector<NamedKernel> kernels(CompiledKernels().begin(), CompiledKernels().end());
    // The sixteen-lane loops of the AVX-512 kernels, built here for this test's own instruction
    // set, which the compiler splits into narrower vectors: their lengths, alignments and edges
    // run on every CPU, also where the AVX-512 kernels themselves are skipped.
    kernels.push_back({"sixteen_lanes_anywhere",
                       [](const float* in, float* out, std::size_t n) { FlipLoop<16>(in, out, n); },
                       [](float* left, float* right, std::size_t n) { FlipPairLoop<16>(left, right, n); }, &Always});
    kernels.push_back({"SelectedFlipKernel", SelectedFlipKernel(), SelectedFlipPairKernel(), &Always});
    kernels.push_back({"FlipSignsCopy", &FlipSignsCopy, nullptr, &Always});
    kernels.push_back({"FlipSigns",
                       [](const float* in, float* out, std::size_t n) {
                           if (in != out) std::memcpy(out, in, n * sizeof(float));
                           FlipSigns(out, n);
                       },
                       nullptr, &Always});
    return kernels;
}

TEST(PolarityKernel, EveryBuildHasEveryKernelAndChoosesTheWidestThisCpuRuns) {
    std::string compiled, runs;
    for (const NamedKernel& kernel : CompiledKernels()) {
        compiled += std::string(kernel.name) + " ";
        if (kernel.runsHere()) runs += std::string(kernel.name) + " ";
    }
    RecordProperty("kernels", runs);
    EXPECT_EQ(compiled, "scalar sse2 avx2 avx512 ");
    EXPECT_NE(runs.find("sse2"), std::string::npos) << runs;
    EXPECT_EQ(runs.find("avx2") != std::string::npos, __builtin_cpu_supports("avx2") != 0) << runs;
    EXPECT_EQ(runs.find("avx512") != std::string::npos, __builtin_cpu_supports("avx512f") != 0) << runs;
    FlipKernel widest = nullptr;
    for (const NamedKernel& kernel : CompiledKernels()) {
        if (kernel.runsHere()) widest = kernel.flip;
    }
    EXPECT_EQ(SelectedFlipKernel(), widest) << "the widest of: " << runs;
    FlipPairKernel widestPair = nullptr;
    for (const NamedKernel& kernel : CompiledKernels()) {
        if (kernel.runsHere()) widestPair = kernel.flipPair;
    }
    EXPECT_EQ(SelectedFlipPairKernel(), widestPair) << "the widest of: " << runs;
}

class Kernel : public testing::TestWithParam<NamedKernel> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere()) GTEST_SKIP() << "this CPU lacks the instruction set of " << GetParam().name;
    }
};

// Every length up to a few vectors of the widest kernel, every start of the output within one
// such vector, and inputs at other alignments than the output (shift -1: in place).
TEST_P(Kernel, FlipsExactlyTheGivenRange) {
    const NamedKernel& kernel = GetParam();
    for (const int shift : {-1, 0, 1, 3, 5}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t n = 0; n <= 280; ++n) {
                SCOPED_TRACE(testing::Message() << "shift " << shift << " offset " << offset << " n " << n);
                std::vector<float> source(n + 24), out(n + 24, 99.0f);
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

// Two arrays at every pair of alignments within a vector of the widest kernel, apart, the same
// and overlapping, at every length up to a few vectors: the result is the two flips done one
// after the other, and nothing around the ranges is touched.
TEST_P(Kernel, FlipsAPairAsOneArrayAfterTheOther) {
    const NamedKernel& kernel = GetParam();
    if (!kernel.flipPair) GTEST_SKIP() << kernel.name << " has no pair form";
    for (std::size_t n = 0; n <= 200; ++n) {
        for (std::size_t left = 0; left < 16; ++left) {
            for (const std::size_t right : {left, left + 5, n + 20, n + 21, n + 27, n + 35}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " left at " << left << " right at " << right);
                std::vector<float> memory(2 * n + 64);
                for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<float>(i) - 7.25f;
                std::vector<uint32_t> expected;
                for (float f : memory) expected.push_back(Bits(f));
                for (std::size_t i = 0; i < n; ++i) expected[left + i] ^= 0x80000000u;
                for (std::size_t i = 0; i < n; ++i) expected[right + i] ^= 0x80000000u;
                kernel.flipPair(memory.data() + left, memory.data() + right, n);
                for (std::size_t i = 0; i < memory.size(); ++i) ASSERT_EQ(Bits(memory[i]), expected[i]) << "i " << i;
            }
        }
    }
}

// Outputs that are not even float-aligned, as a careless host might pass, in place and not:
// every float lands whole, and nothing around the range is touched.
TEST_P(Kernel, WritesAnOutputThatIsNotFloatAligned) {
    const NamedKernel& kernel = GetParam();
    for (const bool inPlace : {false, true}) {
        for (const std::size_t skew : {1, 2, 3}) {
            for (const std::size_t n : {1, 7, 33, 100}) {
                SCOPED_TRACE(testing::Message() << (inPlace ? "in place" : "apart") << " skew " << skew << " n " << n);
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

// Zeros, infinities, denormals and NaN payloads, spread over enough floats that every width
// flips them in its vector body as well as at its edges.
TEST_P(Kernel, EqualsMultiplyingByMinusOneAndStaysExactUnderFlushToZero) {
    const NamedKernel& kernel = GetParam();
    const uint32_t patterns[] = {0x00000001u, 0x807FFFFFu, 0x40400000u, 0x80000000u, 0x00000000u, 0x7F800000u,
                                 0xFF800000u, 0x7FC00001u, 0x7F800001u, 0xFFA5A5A5u, 0x7E967699u};
    std::vector<float> data(101);
    for (std::size_t i = 0; i < data.size(); ++i) std::memcpy(&data[i], &patterns[i % std::size(patterns)], 4);
    std::vector<uint32_t> expected;
    for (float f : data) expected.push_back(Bits(f) ^ 0x80000000u);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);  // flush-to-zero and denormals-are-zero
    kernel.flip(data.data(), data.data(), data.size());
    _mm_setcsr(saved);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(Bits(data[i]), expected[i]) << i;
    EXPECT_EQ(data[2], 3.0f * -1.0f);
}

INSTANTIATE_TEST_SUITE_P(EachKernel, Kernel, testing::ValuesIn(KernelsUnderTest()),
                         [](const testing::TestParamInfo<NamedKernel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace polflip
