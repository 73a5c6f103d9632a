// The plug-in both formats describe, apart from their descriptors: one or two channels, each
// with an audio input, an audio output and a "flip" toggle, numbered as the formats' port
// lists number them: the inputs, then the outputs, then the toggles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/polarity_switch.h"

namespace polflip {

class FlipPlugin {
public:
    static constexpr std::uint32_t kMaxChannels = 2;

    // `channels` is 1 (mono) or 2 (stereo: left, right).
    explicit FlipPlugin(std::uint32_t channels) : channels_(channels) {}

    // Ports past the last are ignored.
    void Connect(std::uint32_t port, void* data);
    void Activate();
    // A channel whose audio ports are not connected is left alone.
    void Run(std::size_t frames);

private:
    std::uint32_t channels_;
    const float* in_[kMaxChannels] = {};
    float* out_[kMaxChannels] = {};
    const float* toggle_[kMaxChannels] = {};
    PolaritySwitch switch_[kMaxChannels];
};

}  // namespace polflip
