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
    for (std::uint32_t c = 0; c < Channels; ++c) {
        plain_ &= in_[c] && out_[c];
        copyInput_[c] = false;
        for (std::uint32_t d = 0; d < Channels; ++d) copyInput_[c] |= d != c && in_[c] && in_[c] == out_[d];
        plain_ &= !copyInput_[c];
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
    bool crossed = false;
    for (bool copy : copyInput_) crossed |= copy;
    if (!crossed) {
        for (std::uint32_t c = 0; c < Channels; ++c)
            if (in_[c] && out_[c]) switch_[c].Run(in_[c], out_[c], frames, flips >> c & 1);
    } else {
        float aside[Channels][kChunkFrames];
        for (std::size_t at = 0; at < frames; at += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, frames - at);
            const float* from[Channels];
            for (std::uint32_t c = 0; c < Channels; ++c) {
                from[c] = in_[c] ? in_[c] + at : nullptr;
                if (copyInput_[c]) from[c] = static_cast<const float*>(std::memcpy(aside[c], from[c], n * sizeof(float)));
            }
            for (std::uint32_t c = 0; c < Channels; ++c)
                if (from[c] && out_[c]) switch_[c].Run(from[c], out_[c] + at, n, flips >> c & 1);
        }
    }
    bool holds = plain_;
    for (std::uint32_t c = 0; c < Channels; ++c) holds &= switch_[c].Holds(flips >> c & 1);
    held_ = holds ? flips : kNotHeld;
}

template class FlipPlugin<1>;
template class FlipPlugin<2>;

}  // namespace polflip
