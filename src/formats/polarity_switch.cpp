#include "formats/polarity_switch.h"

#include <array>
#include <cmath>
#include <cstring>

#include "stream/polarity_kernel.h"

namespace polflip {
namespace {

// cos(pi k / 64) for step k: +1 at 0, -1 at 64, level at both ends, so that the fade's own
// change of gain is smallest where the gain is largest. Filled when the module loads.
const std::array<float, kToggleFadeFrames + 1> kFadeGains = [] {
    std::array<float, kToggleFadeFrames + 1> gains{};
    for (std::uint32_t k = 0; k <= kToggleFadeFrames; ++k) gains[k] = FadeGain(k);
    return gains;
}();

}  // namespace

float FadeGain(std::uint32_t step) { return static_cast<float>(std::cos(M_PI * step / kToggleFadeFrames)); }

void PolaritySwitch::Run(const float* in, float* out, std::size_t frames, bool flip) {
    const std::uint32_t target = flip ? kToggleFadeFrames : 0;
    if (!settled_) {
        step_ = target;
        settled_ = true;
    }
    std::size_t i = 0;
    while (step_ != target && i < frames) {
        step_ = step_ < target ? step_ + 1 : step_ - 1;
        if (step_ == target) break;  // this frame is exact again
        out[i] = in[i] * kFadeGains[step_];
        ++i;
    }
    if (i == frames) return;
    if (target != 0) {
        FlipSignsCopy(in + i, out + i, frames - i);
    } else if (in != out) {
        std::memcpy(out + i, in + i, (frames - i) * sizeof(float));
    }
}

}  // namespace polflip
