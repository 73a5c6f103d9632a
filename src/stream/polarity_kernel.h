// The polarity flip: negation as a flip of the IEEE sign bit, exact for every value (zeros,
// infinities, denormals, NaN payloads) whatever the FPU's flush-to-zero or x87 modes.
#pragma once

#include <cstddef>

namespace polflip {

// Flips the sign bit of `count` floats in place, with the widest kernel this CPU runs.
void FlipSigns(float* samples, std::size_t count);

// Writes the `count` floats of `in`, sign bits flipped, to `out`. `in` == `out` flips in
// place; otherwise the two ranges must not overlap.
void FlipSignsCopy(const float* in, float* out, std::size_t count);

}  // namespace polflip
