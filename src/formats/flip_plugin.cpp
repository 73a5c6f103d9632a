#include "formats/flip_plugin.h"

#include <algorithm>

namespace polflip {
namespace {

// What an unconnected control reads: toggles off, the plug-in enabled.
constexpr float kOff = 0.0f;
constexpr float kOn = 1.0f;

}  // namespace

template <std::uint32_t Channels>
FlipPlugin<Channels>::FlipPlugin(bool enabledPort)
    : enabledPort_(enabledPort), flipKernel_(SelectedFlipKernel()), enabled_(&kOn) {
    for (auto& t : toggle_) t = &kOff;
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::Connect(std::uint32_t port, void* data) {
    const std::uint32_t channel = port % Channels;
    switch (port / Channels) {
        case 0: in_[channel] = static_cast<const float*>(data); break;
        case 1: out_[channel] = static_cast<float*>(data); break;
        case 2: toggle_[channel] = data ? static_cast<const float*>(data) : &kOff; break;
        case 3:
            if (enabledPort_ && channel == 0) enabled_ = data ? static_cast<const float*>(data) : &kOn;
            return;
        default: return;
    }
    if (port < 2 * Channels) Rewire();
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::Rewire() {
    plain_ = true;
    for (std::uint32_t c = 0; c < Channels; ++c) plain_ &= in_[c] && out_[c];
    reversed_ = copyRight_ = false;
    if constexpr (Channels == 2) {
        // Left then right reads each input before an output overwrites it unless the left
        // output is the right input; right then left, unless the right output is the left input
        // or both outputs are one buffer (which must end as the right channel's). Where neither
        // order does, the right input goes aside first.
        const bool leftFirstClobbers = in_[1] && in_[1] == out_[0];
        const bool rightFirstClobbers = (in_[0] && in_[0] == out_[1]) || (out_[0] && out_[0] == out_[1]);
        reversed_ = leftFirstClobbers && !rightFirstClobbers;
        copyRight_ = leftFirstClobbers && rightFirstClobbers;
        plain_ &= !leftFirstClobbers;
    }
    // Hosts that connect every port before every block keep the inline path while the wiring
    // stays plain: what the channels hold does not depend on where the buffers are.
    if (!plain_) held_ = kNotHeld;
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::Activate() {
    for (auto& s : switch_) s.Activate();
    held_ = kNotHeld;
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::RunChanging(std::size_t frames, std::uint32_t flips) {
    auto run = [&](std::uint32_t c, const float* in, std::size_t at, std::size_t n) {
        if (in && out_[c]) switch_[c].Run(in, out_[c] + at, n, flips >> c & 1);
    };
    if (!copyRight_) {
        for (std::uint32_t k = 0; k < Channels; ++k) {
            const std::uint32_t c = reversed_ ? Channels - 1 - k : k;
            run(c, in_[c], 0, frames);
        }
    } else {
        // Left then right, a chunk at a time, the right input read aside before the left
        // output overwrites it.
        float aside[kChunkFrames];
        for (std::size_t at = 0; at < frames; at += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, frames - at);
            std::memcpy(aside, in_[Channels - 1] + at, n * sizeof(float));
            run(0, in_[0] ? in_[0] + at : nullptr, at, n);
            run(Channels - 1, aside, at, n);
        }
    }
    bool holds = plain_;
    for (std::uint32_t c = 0; c < Channels; ++c) holds &= switch_[c].Holds(flips >> c & 1);
    held_ = holds ? flips : kNotHeld;
}

template class FlipPlugin<1>;
template class FlipPlugin<2>;

}  // namespace polflip
