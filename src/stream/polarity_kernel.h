// The polarity flip: negation as a flip of the IEEE sign bit, exact for every value (zeros,
// infinities, denormals, NaN payloads) whatever the FPU's flush-to-zero or x87 modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "polflip/polflip.h"

namespace polflip {

// Flips the sign bit of `count` floats in place, with the widest kernel this CPU runs.
void FlipSigns(float* samples, std::size_t count);

// Negates the first `frames` frames of the block's selected channels: channel 0 when
// flipLeft is 1 and the block has one or two channels, channel 1 when flipRight is 1 and it
// has exactly two. Blocks of three or more channels pass unchanged.
void FlipPolarity(const SampleBlock& block, std::uint32_t frames, const EffectInstance& instance);

// Channels in a block: 0 without a channel array.
std::size_t ChannelCount(const SampleBlock& block);

}  // namespace polflip
