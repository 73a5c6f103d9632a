#include "stream/polarity_kernel.h"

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

FlipKernel Widest() { return SupportedKernels().back().flip; }

// Chosen while the library loads, so no call pays for the choice.
const FlipKernel kSelected = Widest();

}  // namespace

void FlipSignsScalar(const float* in, float* out, std::size_t count) { FlipScalar(in, out, count); }

// SSE2: the floor of both builds.
void FlipSignsSse2(const float* in, float* out, std::size_t count) { FlipLoop<Lanes4>(in, out, count); }

std::span<const NamedKernel> SupportedKernels() { return {kKernels, HasAvx2() ? 3u : 2u}; }

// A static initialiser elsewhere that ran before this file's would find kSelected still null.
FlipKernel SelectedFlipKernel() { return kSelected ? kSelected : Widest(); }

void FlipSignsCopy(const float* in, float* out, std::size_t count) { SelectedFlipKernel()(in, out, count); }

void FlipSigns(float* samples, std::size_t count) { SelectedFlipKernel()(samples, samples, count); }

}  // namespace polflip
