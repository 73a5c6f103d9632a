/*
 * Delays one channel by keeping its recent input in a ring and reading it back some frames later.
 * Samples are addressed by a running index from the start of recording, masked into the ring. A
 * restart resets that index, and At answers negative ones with silence, so old contents need no
 * clearing. Each Read must follow a Push of the same n, since it counts back from recorded_.
 */
#include "formats/delay_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace polflip {
namespace {

// (1 - cos(pi k / 64)) / 2: 0 at step 0, 1 at 64, level at both ends.
const std::array<float, kDelayFadeFrames + 1> kRise = [] {
    std::array<float, kDelayFadeFrames + 1> rise{};
    for (std::uint32_t k = 0; k <= kDelayFadeFrames; ++k)
        rise[k] = static_cast<float>((1 - std::cos(M_PI * k / kDelayFadeFrames)) / 2);
    return rise;
}();

// The highest rate a host is taken at for the line's length.
constexpr double kMaxRate = 768000;

}  // namespace

std::uint32_t MaxDelayFrames(double rate) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(rate, 0.0, kMaxRate) * 0.02));
}

std::uint32_t DelayFrames(float control, std::uint32_t max) {
    // The negated test sends NaN to 0 as well; the limit comes before lround, so a huge control is
    // never converted.
    if (!(control >= 0.5f)) return 0;
    if (control >= float(max)) return max;
    return static_cast<std::uint32_t>(std::lround(control));
}

DelayLine::DelayLine(std::uint32_t maxDelay) : maxDelay_(maxDelay) {
    // The block is pushed before it is read, so a Read reaches back up to maxDelay + kMaxChunk
    // frames: 960 + 256 = 1216 takes a ring of 2048, mask 2047.
    std::size_t size = 1;
    while (size < maxDelay + kMaxChunk) size *= 2;
    ring_.reset(new (std::nothrow) float[size]());
    mask_ = size - 1;
}

void DelayLine::Activate() {
    recording_ = false;
    activated_ = true;
    delay_ = from_ = fade_ = 0;
}

void DelayLine::Push(const float* in, std::size_t n) {
    if (!recording_) {
        recording_ = true;
        fadeIn_ = !activated_;
        recorded_ = 0;
    }
    const std::size_t at = std::size_t(recorded_) & mask_;
    const std::size_t first = std::min(n, mask_ + 1 - at);
    std::memcpy(&ring_[at], in, first * sizeof(float));
    std::memcpy(&ring_[0], in + first, (n - first) * sizeof(float));
    recorded_ += std::int64_t(n);
}

float DelayLine::At(std::int64_t index, std::uint32_t delay) const {
    if (index < 0) return 0.0f;
    const float sample = ring_[std::size_t(index) & mask_];
    return fadeIn_ && delay != 0 && index < kDelayFadeFrames ? sample * kRise[std::size_t(index)] : sample;
}

void DelayLine::Read(float* out, std::size_t n, std::uint32_t target) {
    target = std::min(target, maxDelay_);
    if (activated_) {
        delay_ = target;  // the first block after activation takes the delay at once
        activated_ = false;
    } else if (fade_ == 0 && target != delay_) {
        // A target that changes during a crossfade is taken up by a later Read, once fade_ is back
        // at 0.
        from_ = delay_;
        delay_ = target;
        fade_ = 1;
    }
    const std::int64_t base = recorded_ - std::int64_t(n);
    std::size_t i = 0;
    for (; fade_ != 0 && i < n; ++i) {
        const std::int64_t now = base + std::int64_t(i);
        const float g = kRise[fade_];
        out[i] = (1 - g) * At(now - from_, from_) + g * At(now - delay_, delay_);
        if (++fade_ == kDelayFadeFrames) fade_ = 0;
    }
    // Exact from here on: the frames that may fade in one by one, the rest copied.
    const std::int64_t plain = fadeIn_ && delay_ != 0 ? kDelayFadeFrames : 0;
    // Recording begun while running, delay 0 to 100, n 256: frames 0 to 62 crossfade, 63 to 99 are
    // silent, 100 to 163 fade in, 164 to 255 are copied.
    for (; i < n && base + std::int64_t(i) - delay_ < plain; ++i) out[i] = At(base + std::int64_t(i) - delay_, delay_);
    if (i < n) {
        const std::size_t at = std::size_t(base + std::int64_t(i) - delay_) & mask_;
        const std::size_t first = std::min(n - i, mask_ + 1 - at);
        std::memcpy(out + i, &ring_[at], first * sizeof(float));
        std::memcpy(out + i + first, &ring_[0], (n - i - first) * sizeof(float));
    }
    // A crossfade down to 0 still reads the old delay's samples, so recording goes on until it
    // ends.
    if (delay_ == 0 && fade_ == 0) recording_ = false;
}

}  // namespace polflip
