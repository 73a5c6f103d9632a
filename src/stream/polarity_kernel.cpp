#include "stream/polarity_kernel.h"

#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {
namespace {

bool Always() { return true; }
// The run-time library's checks ask the OS too: a vector unit counts only where the OS saves
// its registers.
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512() { return __builtin_cpu_supports("avx512f"); }

constexpr NamedKernel kKernels[] = {
    {"scalar", &FlipSignsScalar, &FlipPairScalar, &Always},
    {"sse2", &FlipSignsSse2, &FlipPairSse2, &Always},
    {"avx2", &FlipSignsAvx2, &FlipPairAvx2, &HasAvx2},
    {"avx512", &FlipSignsAvx512, &FlipPairAvx512, &HasAvx512},
};

const NamedKernel& Widest() {
    const NamedKernel* widest = &kKernels[1];
    for (const NamedKernel& kernel : kKernels) {
        if (kernel.runsHere()) widest = &kernel;
    }
    return *widest;
}

// Chosen while the library loads, so no call pays for the choice.
const FlipKernel kSelected = Widest().flip;
const FlipPairKernel kSelectedPair = Widest().flipPair;

}  // namespace

void FlipSignsScalar(const float* in, float* out, std::size_t count) { FlipScalar(in, out, count); }

void FlipSignsSse2(const float* in, float* out, std::size_t count) { FlipLoop<4>(in, out, count); }

void FlipPairScalar(float* left, float* right, std::size_t count) {
    FlipScalar(left, left, count);
    FlipScalar(right, right, count);
}

void FlipPairSse2(float* left, float* right, std::size_t count) { FlipPairLoop<4>(left, right, count); }

std::span<const NamedKernel> CompiledKernels() { return kKernels; }

// A static initialiser elsewhere that ran before this file's would find kSelected still null.
FlipKernel SelectedFlipKernel() { return kSelected ? kSelected : Widest().flip; }

FlipPairKernel SelectedFlipPairKernel() { return kSelectedPair ? kSelectedPair : Widest().flipPair; }

void FlipSignsCopy(const float* in, float* out, std::size_t count) { SelectedFlipKernel()(in, out, count); }

void FlipSigns(float* samples, std::size_t count) { SelectedFlipKernel()(samples, samples, count); }

}  // namespace polflip
