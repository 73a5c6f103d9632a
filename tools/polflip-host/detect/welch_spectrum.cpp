/*
 * Accumulates the cross spectrum and the two power spectra of aligned signals. Add cuts a stretch
 * into segments, and Segment transforms each one and adds it to result_, so successive calls of
 * Add build up one result without a segment reaching across two calls. The sums are left
 * undivided, with `segments` as their count.
 */
#include "detect/welch_spectrum.h"

#include "detect/fftw_transforms.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace polflip::host {

struct WelchSpectrum::Fft : ForwardPair<double> {
    using ForwardPair::ForwardPair;
};

WelchSpectrum::WelchSpectrum(std::size_t size) : fft_(std::make_unique<Fft>(size)), window_(size) {
    constexpr double kPi = 3.14159265358979323846;
    // The periodic Hann window: overlapped by half, the windows add up to a constant.
    for (std::size_t i = 0; i < size; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(size));
    result_.size = size;
    result_.cross.assign(size / 2 + 1, 0.0);
    result_.referencePower.assign(size / 2 + 1, 0.0);
    result_.otherPower.assign(size / 2 + 1, 0.0);
}

WelchSpectrum::~WelchSpectrum() = default;

// At 48000 Hz a quarter of a second is 12000 frames, which gives 8192. The floor of 256 holds even
// when `most` is smaller.
std::size_t WelchSpectrum::SegmentFor(int rate, std::size_t most) {
    std::size_t size = 256;
    while (size * 2 <= std::size_t(std::max(rate, 1)) / 4 && size * 2 <= most) size *= 2;
    return size;
}

void WelchSpectrum::Segment(const float* reference, const float* other, std::size_t frames) {
    const std::size_t n = fft_->size();
    double* in = fft_->in();
    const std::size_t have = std::min(frames, n);
    // Each segment with its mean taken out, so that an offset does not leak into the lowest
    // bands; infinities and NaNs count as silence, as in the correlation.
    auto load = [&](const float* from) {
        double sum = 0;
        for (std::size_t i = 0; i < have; ++i) {
            in[i] = std::isfinite(from[i]) ? double(from[i]) : 0.0;
            sum += in[i];
        }
        // `have` is above 0 here because Add returns early when there are no frames.
        const double mean = sum / double(have);
        for (std::size_t i = 0; i < have; ++i) in[i] = (in[i] - mean) * window_[i];
        std::fill(in + have, in + n, 0.0);
    };
    load(reference);
    const fftw_complex* x = fft_->Transform(Fft::kReference);
    // Both signals go through the one input buffer, so the reference has to be transformed before
    // this overwrites it.
    load(other);
    const fftw_complex* y = fft_->Transform(Fft::kOther);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // conj(x) * y, whose angle is that of y less that of x: 30 and 100 degrees give 70.
        result_.cross[k] +=
            std::complex<double>(x[k][0] * y[k][0] + x[k][1] * y[k][1], x[k][0] * y[k][1] - x[k][1] * y[k][0]);
        result_.referencePower[k] += x[k][0] * x[k][0] + x[k][1] * x[k][1];
        result_.otherPower[k] += y[k][0] * y[k][0] + y[k][1] * y[k][1];
    }
    ++result_.segments;
}

void WelchSpectrum::Add(const float* reference, const float* other, std::size_t frames) {
    const std::size_t n = fft_->size();
    if (frames == 0) return;
    if (frames <= n) return Segment(reference, other, frames);
    std::size_t start = 0;
    for (; start + n <= frames; start += n / 2) Segment(reference + start, other + start, n);
    // With n = 8 and 18 frames, segments start at 0, 4 and 8 and reach frame 16, so one more
    // starts at 10; with 16 frames none is added.
    if (start - n / 2 + n < frames) Segment(reference + frames - n, other + frames - n, n);
}

}  // namespace polflip::host
