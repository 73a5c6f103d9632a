#include "formats/flip_plugin.h"

namespace polflip {

void FlipPlugin::Connect(std::uint32_t port, void* data) {
    const std::uint32_t channel = port % channels_;
    switch (port / channels_) {
        case 0: in_[channel] = static_cast<const float*>(data); break;
        case 1: out_[channel] = static_cast<float*>(data); break;
        case 2: toggle_[channel] = static_cast<const float*>(data); break;
        default: break;
    }
}

void FlipPlugin::Activate() {
    for (std::uint32_t c = 0; c < channels_; ++c) switch_[c].Activate();
}

void FlipPlugin::Run(std::size_t frames) {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        if (in_[c] && out_[c]) switch_[c].Run(in_[c], out_[c], frames, ToggleOn(toggle_[c]));
    }
}

}  // namespace polflip
