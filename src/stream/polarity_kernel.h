// The polarity flip: negation as a flip of the IEEE sign bit, exact for every value (zeros,
// infinities, denormals, NaN payloads) whatever the FPU's flush-to-zero or x87 modes.
#pragma once

#include <cstddef>

namespace polflip {

// Writes the `count` floats of `in`, sign bits flipped, to `out`. `in` == `out` flips in
// place; otherwise the two ranges must not overlap. Any float pointers are accepted, aligned
// or not.
using FlipKernel = void (*)(const float* in, float* out, std::size_t count);

// The widest kernel this CPU runs, chosen once when the library loads. Callers on the audio
// path fetch it once (at connect or activate time) and call it directly.
FlipKernel SelectedFlipKernel();

// Flips the sign bits of the `count` floats at `left` and of the `count` floats at `right`, in
// place, as the FlipKernel would flip one and then the other (ranges that overlap included).
using FlipPairKernel = void (*)(float* left, float* right, std::size_t count);

// The widest pair kernel this CPU runs, chosen with SelectedFlipKernel.
FlipPairKernel SelectedFlipPairKernel();

// Flips the sign bit of `count` floats in place, with SelectedFlipKernel().
void FlipSigns(float* samples, std::size_t count);

// SelectedFlipKernel() applied to `in` and `out` (see FlipKernel).
void FlipSignsCopy(const float* in, float* out, std::size_t count);

}  // namespace polflip
