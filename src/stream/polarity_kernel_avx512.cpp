// Compiled with -mavx512f: reached only through the run-time check in polarity_kernel.cpp.
#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {

void FlipSignsAvx512(const float* in, float* out, std::size_t count) { FlipLoop<16>(in, out, count); }

void FlipPairAvx512(float* left, float* right, std::size_t count) { FlipPairLoop<16>(left, right, count); }

}  // namespace polflip
