// The pull-and-process loop behind ProcessStream.
#pragma once

#include <cstdint>

#include "polflip/polflip.h"

namespace polflip {

// Pulls block.requestedFrames frames through the instance's callback straight into the block's
// arrays, in requests of at most StreamBlockFrames, negating the selected channels after each
// pull. Stops at the first short delivery. Stores and returns the frames delivered. A callback
// that reports more than it was asked for counts as delivering what it was asked for.
std::uint32_t PullAndProcess(SampleBlock& block, const EffectInstance& instance);

}  // namespace polflip
