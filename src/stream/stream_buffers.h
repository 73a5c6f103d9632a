// The record of one open stream, owned by its instance between OpenStream and CloseStream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "polflip/polflip.h"

// A SampleBlock that owns the arrays its channel pointers address. No samples pass through
// these buffers: processing works in place in the host's blocks.
struct StreamBuffers {
    SampleBlock block{};
    std::vector<float*> channels;
    std::vector<std::unique_ptr<float[]>> buffers;
};

namespace polflip {

// Replaces the instance's stream with one of `channelCount` buffers of StreamBlockFrames
// floats. Out of memory: throws, with the old stream closed and no new one.
void OpenStreamBuffers(EffectInstance& instance, std::uint16_t channelCount);

// Releases the instance's stream, if any.
void CloseStreamBuffers(EffectInstance& instance) noexcept;

}  // namespace polflip
