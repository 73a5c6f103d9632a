// Kernels behind FlipSigns, each in the file compiled for its instruction set.
#pragma once

#include <cstddef>

namespace polflip {

void FlipSignsScalar(float* samples, std::size_t count);

// Compiled with AVX2; call only where the CPU has it.
void FlipSignsAvx2(float* samples, std::size_t count);

}  // namespace polflip
