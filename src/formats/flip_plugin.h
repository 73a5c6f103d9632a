// The plug-in both formats describe, apart from their descriptors: one or two channels, each
// with an audio input, an audio output, a "flip" toggle and a delay in frames, numbered as the
// formats' port lists number them: the inputs, then the outputs, then the toggles, then (LV2
// only) the "enabled" port, whose 0 bypasses every channel through the same fade as its toggle
// (and takes the delays back to 0 through their crossfade), then the delays; the stereo plug-in then has its polarity
// meter: a switch (on unless 0) and four outputs, the correlation, the lag in frames and in ms and the verdict.
//
// Any audio buffer may be another one: a channel in place, or outputs wired to the other
// channel's input (swapped, or one buffer for both outputs). Buffers are the same or do not
// overlap. Every input of a block is read before any output is written; where both outputs
// are one buffer, it holds the right channel.
//
// Run's common case (no fade under way, the wiring plain, no delay) is inline: the format's run
// reads the controls and calls the kernel once per channel. The kernel is fetched when the
// instance is made and how the buffers are wired is worked out when a port is connected, not
// per block. The delay lines are allocated when the instance is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/delay_line.h"
#include "formats/polarity_meter.h"
#include "formats/polarity_switch.h"
#include "stream/polarity_kernel.h"

namespace polflip {

template <std::uint32_t Channels>
class FlipPlugin {
    static_assert(Channels == 1 || Channels == 2, "mono or stereo (left, right)");

public:
    // `enabledPort`: whether port 3 * Channels is the "enabled" control; the delays follow it,
    // or the toggles where there is none. `rate`: the host's frames per second, which sets the
    // longest delay. Ready() says whether the delay lines could be allocated.
    FlipPlugin(bool enabledPort, double rate);
    bool Ready() const;
    // A new instance, or null where it cannot be made whole. No exception.
    static FlipPlugin* New(bool enabledPort, double rate);

    void Connect(std::uint32_t port, void* data);
    void Activate();

    // A channel whose audio ports are not both connected is left alone. No allocation, lock or
    // system call.
    void Run(std::size_t frames) {
        if constexpr (Channels == 2) {
            if (!(*meterOn_ < 0.5f)) Meter(frames);  // the inputs, before any output is written
        }
        // Bit c: channel c is to flip.
        const std::uint32_t enabled = ToggleOn(*enabled_) ? ~0u : 0u;
        std::uint32_t flips = 0;
        for (std::uint32_t c = 0; c < Channels; ++c) flips |= std::uint32_t(ToggleOn(*toggle_[c])) << c;
        flips &= enabled;
        // Bypassed, the delays go back to 0 as well.
        bool delayed = delaying_;
        for (std::uint32_t c = 0; c < Channels; ++c) delayed |= enabled && *delay_[c] >= 0.5f;
        if (delayed) return RunDelayed(frames, flips, enabled != 0);
        if (flips != held_) return RunChanging(frames, flips);
        for (std::uint32_t c = 0; c < Channels; ++c) {
            if (flips >> c & 1) {
                flipKernel_(in_[c], out_[c], frames);
            } else if (in_[c] != out_[c]) {
                std::memcpy(out_[c], in_[c], frames * sizeof(float));
            }
        }
    }

private:
    // Frames per step where the right input must be copied aside before the left output
    // overwrites it: 1 KiB of stack.
    static constexpr std::size_t kChunkFrames = 256;
    // held_ when the next block cannot take the inline path.
    static constexpr std::uint32_t kNotHeld = ~0u;

    void Rewire();
    // A fade under way or starting, the first block after activation, a port not connected,
    // or the left output on the right input.
    void RunChanging(std::size_t frames, std::uint32_t flips);
    // A delay asked for, or one still under way: every input goes through its line.
    void RunDelayed(std::size_t frames, std::uint32_t flips, bool enabled);
    void Meter(std::size_t frames);

    const bool enabledPort_;
    const FlipKernel flipKernel_;
    const float* in_[Channels] = {};
    float* out_[Channels] = {};
    const float* toggle_[Channels];
    const float* enabled_;
    const float* delay_[Channels];
    const float* meterOn_;
    // The meter's outputs: correlation, lag in frames, lag in ms, verdict; where the host has
    // connected none, one of unconnected_.
    float* meterOut_[4];
    float unconnected_[4] = {};
    // The flips every channel holds exactly, no fade under way, over plain wiring; kNotHeld
    // otherwise.
    std::uint32_t held_ = kNotHeld;
    // Every audio port connected, and left then right reads every input before an output
    // overwrites it.
    bool plain_ = false;
    // Right then left does (the left output is the right input, the right output neither the
    // left input nor the left output).
    bool reversed_ = false;
    // Neither order does (the outputs swapped, or both on the right input): the right input is
    // read aside a chunk at a time.
    bool copyRight_ = false;
    // A line still delaying or crossfading.
    bool delaying_ = false;
    // A block has run since activation.
    bool started_ = false;
    PolaritySwitch switch_[Channels];
    DelayLine line_[Channels];
    PolarityMeter meter_;  // stereo only
};

extern template class FlipPlugin<1>;
extern template class FlipPlugin<2>;

}  // namespace polflip
