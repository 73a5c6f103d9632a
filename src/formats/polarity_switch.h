// One channel's polarity under a host's on/off control: while the control holds, every output
// sample is the input byte for byte or the input with its sign bit flipped. A change while
// running fades the gain from +1 through zero to -1 (or back) instead of stepping: no click.
#pragma once

#include <cstddef>
#include <cstdint>

namespace polflip {

// A change of the control takes this many frames, counted from the first frame of the block
// that brings it: frame k = 1..63 of the change is the input times FadeGain(k) turning on,
// FadeGain(64 - k) turning off; frame 64 on is exact again. A change back before the fade
// ends turns it round from the gain it has reached.
inline constexpr std::uint32_t kToggleFadeFrames = 64;

// cos(pi * step / 64), rounded to float: +1 at step 0, -1 at 64.
float FadeGain(std::uint32_t step);

// Hosts may send any float on a toggle port: above one half is on, NaN is off.
inline bool ToggleOn(float control) { return control > 0.5f; }

class PolaritySwitch {
public:
    // The next Run takes the control as it finds it, at once and without a fade.
    void Activate() { settled_ = false; }

    // Whether Run with this control would flip or pass every frame exactly, with no fade.
    bool Holds(bool flip) const { return settled_ & (step_ == (flip ? kToggleFadeFrames : 0)); }

    // `in` and `out` are the same buffer or do not overlap. No allocation, lock or system call.
    void Run(const float* in, float* out, std::size_t frames, bool flip);

private:
    // 0 passes, kToggleFadeFrames flips, values between are a fade's gain steps.
    std::uint32_t step_ = 0;
    bool settled_ = false;
};

}  // namespace polflip
