// The kernels behind SelectedFlipKernel, for the chooser and for tests that run each one.
#pragma once

#include <cstddef>
#include <span>

#include "stream/polarity_kernel.h"

namespace polflip {

struct NamedKernel {
    const char* name;
    FlipKernel flip;
    FlipPairKernel flipPair;
    bool (*runsHere)();  // whether this CPU has the kernel's instruction set
};

void FlipSignsScalar(const float* in, float* out, std::size_t count);
void FlipSignsSse2(const float* in, float* out, std::size_t count);
void FlipPairScalar(float* left, float* right, std::size_t count);
void FlipPairSse2(float* left, float* right, std::size_t count);
// Compiled for AVX2 and for AVX-512 (foundation); call each only where runsHere says so.
void FlipSignsAvx2(const float* in, float* out, std::size_t count);
void FlipPairAvx2(float* left, float* right, std::size_t count);
void FlipSignsAvx512(const float* in, float* out, std::size_t count);
void FlipPairAvx512(float* left, float* right, std::size_t count);

// Every kernel of the build, narrowest first: scalar, SSE2 (the floor of both builds), AVX2,
// AVX-512.
std::span<const NamedKernel> CompiledKernels();

}  // namespace polflip
