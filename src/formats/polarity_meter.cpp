#include "formats/polarity_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace polflip {
namespace {

constexpr double kWindowSeconds = 0.3;
constexpr double kMaxLagSeconds = 0.005;
constexpr double kMaxRate = 768000;

// detect's rules (tools/polflip-host/detect/polarity_verdict.h, VerdictRules).
constexpr double kSilentRms = 1e-5;  // a channel this quiet carries nothing to compare
constexpr double kWeakest = 0.2;     // |r| at the best lag below this: too little in common
constexpr double kAmbiguity = 0.8;   // a peak of the other sign this close to the best: no verdict
constexpr double kCoincident = 0.9;  // |r| at lag 0 this high decides by its sign

template <typename T>
std::unique_ptr<T[]> Zeros(std::size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

}  // namespace

PolarityMeter::PolarityMeter(double rate)
    : rate_(std::clamp(rate, 1.0, kMaxRate)),
      maxLag_(int(std::lround(rate_ * kMaxLagSeconds))),
      lags_(2 * std::size_t(maxLag_) + 1),
      history_(std::size_t(2 * maxLag_)) {
    left_ = Zeros<float>(history_ + kStep);
    right_ = Zeros<float>(history_ + kStep);
    step_ = Zeros<float>(lags_);
    if (left_ && right_ && step_) sums_ = Zeros<double>(lags_);
}

void PolarityMeter::Reset() {
    if (!Ready()) return;
    std::fill_n(left_.get(), history_ + kStep, 0.0f);
    std::fill_n(right_.get(), history_ + kStep, 0.0f);
    std::fill_n(sums_.get(), lags_, 0.0);
    leftEnergy_ = rightEnergy_ = weight_ = 0;
    reading_ = {};
}

void PolarityMeter::Add(const float* left, const float* right, std::size_t frames) {
    for (std::size_t at = 0; at < frames; at += kStep) {
        const std::size_t n = std::min(kStep, frames - at);
        std::memcpy(&left_[history_], left + at, n * sizeof(float));
        std::memcpy(&right_[history_], right + at, n * sizeof(float));
        Step(n);
    }
    if (frames) Judge();
}

void PolarityMeter::Step(std::size_t n) {
    // The left channel maxLag frames back, against the right from maxLag before it to maxLag
    // after: the products of each lag side by side, which the compiler runs in vectors.
    const std::size_t lag0 = std::size_t(maxLag_);
    float* step = step_.get();
    std::fill_n(step, lags_, 0.0f);
    double leftEnergy = 0, rightEnergy = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const float x = left_[lag0 + t];
        const float* y = &right_[t];
        for (std::size_t k = 0; k < lags_; ++k) step[k] += x * y[k];
        leftEnergy += double(x) * x;
        rightEnergy += double(right_[lag0 + t]) * right_[lag0 + t];
    }
    // A step that meets an infinity, a NaN or samples so large that their products overflow is
    // left out, so that it cannot stay in the window's sums.
    double total = leftEnergy + rightEnergy;
    for (std::size_t k = 0; k < lags_; ++k) total += step[k];
    if (!std::isfinite(total)) leftEnergy = rightEnergy = 0, std::fill_n(step, lags_, 0.0f);
    const double decay = std::exp(-double(n) / (kWindowSeconds * rate_));
    for (std::size_t k = 0; k < lags_; ++k) sums_[k] = decay * sums_[k] + step[k];
    leftEnergy_ = decay * leftEnergy_ + leftEnergy;
    rightEnergy_ = decay * rightEnergy_ + rightEnergy;
    weight_ = decay * weight_ + double(n);
    std::memmove(&left_[0], &left_[n], history_ * sizeof(float));
    std::memmove(&right_[0], &right_[n], history_ * sizeof(float));
}

void PolarityMeter::Judge() {
    reading_ = {};
    if (!(weight_ > 0) || !(std::sqrt(leftEnergy_ / weight_) >= kSilentRms) ||
        !(std::sqrt(rightEnergy_ / weight_) >= kSilentRms))
        return;
    const double scale = 1 / std::sqrt(leftEnergy_ * rightEnergy_);
    const double atZero = sums_[std::size_t(maxLag_)] * scale;
    const bool coincident = std::fabs(atZero) >= kCoincident;
    int bestLag = 0;
    double best = 0;
    for (std::size_t k = 0; k < lags_; ++k) {
        const int lag = int(k) - maxLag_;
        const double v = sums_[k] * scale;
        if (coincident && (v > 0) != (atZero > 0)) continue;
        if (std::fabs(v) > std::fabs(best) || (std::fabs(v) == std::fabs(best) && std::abs(lag) < std::abs(bestLag))) {
            best = v;
            bestLag = lag;
        }
    }
    double opposite = 0;
    for (std::size_t k = 0; k < lags_; ++k) {
        const double v = sums_[k] * scale;
        if ((v > 0) != (best > 0)) opposite = std::max(opposite, std::fabs(v));
    }
    reading_.correlation = float(std::clamp(best, -1.0, 1.0));
    reading_.lagFrames = float(bestLag);
    reading_.lagMs = float(bestLag * 1000.0 / rate_);
    const double strength = std::fabs(best);
    if (strength >= kWeakest && (coincident || opposite < kAmbiguity * strength)) reading_.verdict = best < 0 ? -1 : 1;
}

}  // namespace polflip
