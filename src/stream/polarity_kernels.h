// The kernels behind FlipSigns and FlipSignsCopy, for the dispatcher and for tests that run
// each one this CPU supports.
#pragma once

#include <cstddef>
#include <span>

#include "stream/polarity_kernel.h"

namespace polflip {

struct NamedKernel {
    const char* name;
    FlipKernel flip;
};

void FlipSignsScalar(const float* in, float* out, std::size_t count);
void FlipSignsSse2(const float* in, float* out, std::size_t count);
// Compiled for AVX2; call only where the CPU has it.
void FlipSignsAvx2(const float* in, float* out, std::size_t count);

// Every kernel this CPU runs, narrowest first: scalar and SSE2 always, AVX2 where present.
std::span<const NamedKernel> SupportedKernels();

}  // namespace polflip
