#include "stream/polarity_kernel.h"

#include <cstdint>

#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {
namespace {

constexpr NamedKernel kKernels[] = {
    {"scalar", &FlipSignsScalar},
    {"sse2", &FlipSignsSse2},
    {"avx2", &FlipSignsAvx2},
};

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace

void FlipSignsScalar(const float* in, float* out, std::size_t count) { FlipScalar(in, out, count); }

// SSE2: the floor of both builds.
void FlipSignsSse2(const float* in, float* out, std::size_t count) { FlipLoop<Lanes4>(in, out, count); }

std::span<const NamedKernel> SupportedKernels() { return {kKernels, HasAvx2() ? 3u : 2u}; }

void FlipSignsCopy(const float* in, float* out, std::size_t count) {
    // The vector kernels align their stores from a float-aligned start.
    if (reinterpret_cast<std::uintptr_t>(out) % alignof(float) != 0) return FlipSignsScalar(in, out, count);
    if (HasAvx2()) return FlipSignsAvx2(in, out, count);
    FlipSignsSse2(in, out, count);
}

void FlipSigns(float* samples, std::size_t count) { FlipSignsCopy(samples, samples, count); }

}  // namespace polflip
