// Compiled with -mavx2: reached only through the run-time check in polarity_kernel.cpp.
#include "stream/polarity_kernel_loop.h"
#include "stream/polarity_kernels.h"

namespace polflip {

void FlipSignsAvx2(const float* in, float* out, std::size_t count) { FlipLoop<8>(in, out, count); }

void FlipPairAvx2(float* left, float* right, std::size_t count) { FlipPairLoop<8>(left, right, count); }

}  // namespace polflip
