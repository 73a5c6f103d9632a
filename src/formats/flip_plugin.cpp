#include "formats/flip_plugin.h"

#include <algorithm>
#include <new>

namespace polflip {
namespace {

// What an unconnected control reads: toggles off, the plug-in enabled.
constexpr float kOff = 0.0f;
constexpr float kOn = 1.0f;

}  // namespace

template <std::uint32_t Channels>
FlipPlugin<Channels>::FlipPlugin(bool enabledPort, double rate)
    : enabledPort_(enabledPort), flipKernel_(SelectedFlipKernel()), enabled_(&kOn) {
    for (auto& t : toggle_) t = &kOff;
    for (auto& d : delay_) d = &kOff;
    for (auto& l : line_) l = DelayLine(MaxDelayFrames(rate));
    meterOn_ = &kOn;
    for (std::size_t k = 0; k < 4; ++k) meterOut_[k] = &unconnected_[k];
    if constexpr (Channels == 2) meter_ = PolarityMeter(rate);
}

template <std::uint32_t Channels>
bool FlipPlugin<Channels>::Ready() const {
    bool ready = true;
    for (const auto& l : line_) ready &= l.Ready();
    return ready && (Channels == 1 || meter_.Ready());
}

template <std::uint32_t Channels>
FlipPlugin<Channels>* FlipPlugin<Channels>::New(bool enabledPort, double rate) {
    auto* plugin = new (std::nothrow) FlipPlugin(enabledPort, rate);
    if (plugin && !plugin->Ready()) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::Connect(std::uint32_t port, void* data) {
    const auto* control = static_cast<const float*>(data);
    const std::uint32_t channel = port % Channels;
    const std::uint32_t delays = 3 * Channels + (enabledPort_ ? 1 : 0);
    if (port < 2 * Channels) {
        if (port < Channels) in_[channel] = control;
        else out_[channel] = static_cast<float*>(data);
        Rewire();
    } else if (port < 3 * Channels) {
        toggle_[channel] = control ? control : &kOff;
    } else if (port < delays) {
        enabled_ = control ? control : &kOn;
    } else if (port < delays + Channels) {
        delay_[port - delays] = control ? control : &kOff;
    } else if (Channels == 2 && port == delays + Channels) {
        meterOn_ = control ? control : &kOn;
    } else if (Channels == 2 && port <= delays + Channels + 4) {
        const std::uint32_t k = port - delays - Channels - 1;
        meterOut_[k] = data ? static_cast<float*>(data) : &unconnected_[k];
    }
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::Meter(std::size_t frames) {
    if (!in_[0] || !in_[Channels - 1]) return;
    meter_.Add(in_[0], in_[Channels - 1], frames);
    const MeterReading& r = meter_.Reading();
    *meterOut_[0] = r.correlation;
    *meterOut_[1] = r.lagFrames;
    *meterOut_[2] = r.lagMs;
    *meterOut_[3] = r.verdict;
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
    for (auto& l : line_) l.Activate();
    if constexpr (Channels == 2) meter_.Reset();
    held_ = kNotHeld;
    delaying_ = started_ = false;
}

template <std::uint32_t Channels>
void FlipPlugin<Channels>::RunDelayed(std::size_t frames, std::uint32_t flips, bool enabled) {
    std::uint32_t target[Channels];
    for (std::uint32_t c = 0; c < Channels; ++c) {
        target[c] = enabled ? DelayFrames(*delay_[c], line_[c].MaxDelay()) : 0;
        if (started_) line_[c].Resume();
    }
    // Every input of a chunk goes into its line before any output of it is written, whatever
    // the wiring; the later chunks' inputs are not written yet.
    for (std::size_t at = 0; at < frames; at += DelayLine::kMaxChunk) {
        const std::size_t n = std::min(DelayLine::kMaxChunk, frames - at);
        for (std::uint32_t c = 0; c < Channels; ++c)
            if (in_[c] && out_[c]) line_[c].Push(in_[c] + at, n);
        for (std::uint32_t c = 0; c < Channels; ++c) {
            if (!in_[c] || !out_[c]) continue;
            line_[c].Read(out_[c] + at, n, target[c]);
            switch_[c].Run(out_[c] + at, out_[c] + at, n, flips >> c & 1);
        }
    }
    delaying_ = false;
    for (const auto& l : line_) delaying_ |= l.Busy();
    held_ = kNotHeld;
    started_ = true;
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
    started_ = true;
}

template class FlipPlugin<1>;
template class FlipPlugin<2>;

}  // namespace polflip
