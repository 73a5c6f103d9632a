#include "detect/welch_spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace polflip::host {

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

struct WelchSpectrum::Fft {
    std::size_t n;
    double* in;
    fftw_complex *reference, *other;
    fftw_plan forwardReference = nullptr, forwardOther = nullptr;

    explicit Fft(std::size_t size)
        : n(size),
          in(fftw_alloc_real(size)),
          reference(fftw_alloc_complex(size / 2 + 1)),
          other(fftw_alloc_complex(size / 2 + 1)) {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        if (in && reference && other) {
            forwardReference = fftw_plan_dft_r2c_1d(int(size), in, reference, FFTW_ESTIMATE);
            forwardOther = fftw_plan_dft_r2c_1d(int(size), in, other, FFTW_ESTIMATE);
        }
        if (!forwardReference || !forwardOther) {
            Destroy();
            throw std::runtime_error("FFTW could not plan a transform of " + std::to_string(size) + " points");
        }
    }
    ~Fft() {
        std::lock_guard<std::mutex> hold(FftwPlannerLock());
        Destroy();
    }
    void Destroy() {
        if (forwardReference) fftw_destroy_plan(forwardReference);
        if (forwardOther) fftw_destroy_plan(forwardOther);
        forwardReference = forwardOther = nullptr;
        fftw_free(in);
        fftw_free(reference);
        fftw_free(other);
        in = nullptr;
        reference = other = nullptr;
    }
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

std::size_t WelchSpectrum::SegmentFor(int rate, std::size_t most) {
    std::size_t size = 256;
    while (size * 2 <= std::size_t(std::max(rate, 1)) / 4 && size * 2 <= most) size *= 2;
    return size;
}

void WelchSpectrum::Segment(const float* reference, const float* other, std::size_t frames) {
    const std::size_t n = fft_->n;
    const std::size_t have = std::min(frames, n);
    // Each segment with its mean taken out, so that an offset does not leak into the lowest
    // bands; infinities and NaNs count as silence, as in the correlation.
    auto load = [&](const float* from) {
        double sum = 0;
        for (std::size_t i = 0; i < have; ++i) {
            fft_->in[i] = std::isfinite(from[i]) ? double(from[i]) : 0.0;
            sum += fft_->in[i];
        }
        const double mean = sum / double(have);
        for (std::size_t i = 0; i < have; ++i) fft_->in[i] = (fft_->in[i] - mean) * window_[i];
        std::fill(fft_->in + have, fft_->in + n, 0.0);
    };
    load(reference);
    fftw_execute(fft_->forwardReference);
    load(other);
    fftw_execute(fft_->forwardOther);
    const fftw_complex* x = fft_->reference;
    const fftw_complex* y = fft_->other;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        result_.cross[k] +=
            std::complex<double>(x[k][0] * y[k][0] + x[k][1] * y[k][1], x[k][0] * y[k][1] - x[k][1] * y[k][0]);
        result_.referencePower[k] += x[k][0] * x[k][0] + x[k][1] * x[k][1];
        result_.otherPower[k] += y[k][0] * y[k][0] + y[k][1] * y[k][1];
    }
    ++result_.segments;
}

void WelchSpectrum::Add(const float* reference, const float* other, std::size_t frames) {
    const std::size_t n = fft_->n;
    if (frames == 0) return;
    if (frames <= n) return Segment(reference, other, frames);
    std::size_t start = 0;
    for (; start + n <= frames; start += n / 2) Segment(reference + start, other + start, n);
    if (start - n / 2 + n < frames) Segment(reference + frames - n, other + frames - n, n);
}

}  // namespace polflip::host
