// The pull-and-process loop behind ProcessStream.
#pragma once

#include <cstdint>

#include "polflip/polflip.h"

namespace polflip {

// Pulls block.requestedFrames frames through the instance's callback straight into the block's
// arrays, in requests of at most StreamBlockFrames, negating the selected channels after each
// pull. Stops at the first short delivery and returns the frames delivered; the caller stores
// them in the block. The request, the channel pointers and the flags are read once, before
// the first pull: a callback that rewrites the block changes nothing that is negated, and one
// that reports more than it was asked for counts as delivering what it was asked for. A
// request of 0 frames or fewer calls nothing.
std::uint32_t PullAndProcess(SampleBlock& block, const EffectInstance& instance);

}  // namespace polflip
