#include "detect/phase_bands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace polflip::host {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180 / kPi;

// The correlation at the fraction of a frame `lag`, times `sign`, up to a positive factor:
// the real part of the cross spectrum turned back by the delay, over every bin.
double Turned(const CrossSpectrum& s, double lag, double sign) {
    const std::size_t bins = s.cross.size();
    const double step = 2 * kPi * (lag + s.maxLag) / double(s.size);
    const double turnRe = std::cos(step), turnIm = std::sin(step);
    double re = 1, im = 0, total = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        if (k % 256 == 0) re = std::cos(step * double(k)), im = std::sin(step * double(k));  // no drift
        const double weight = k == 0 || k + 1 == bins ? 1 : 2;  // the bins above size/2 mirror these
        total += weight * (s.cross[k].real() * re - s.cross[k].imag() * im);
        const double nextRe = re * turnRe - im * turnIm;
        im = re * turnIm + im * turnRe;
        re = nextRe;
    }
    return sign * total;
}

// The peak within a frame of `lag`, found to 1/256 of a frame in three ever finer sweeps.
double FractionalLag(const CrossSpectrum& s, int lag, double sign) {
    double centre = lag;
    for (const double step : {0.25, 1.0 / 32, 1.0 / 256}) {
        double best = centre, bestValue = Turned(s, centre, sign);
        for (int i = -4; i <= 4; ++i) {
            const double at = centre + i * step;
            if (i == 0 || std::fabs(at) > s.maxLag) continue;
            const double value = Turned(s, at, sign);
            if (value > bestValue) best = at, bestValue = value;
        }
        centre = best;
    }
    return centre;
}

}  // namespace

std::string BandName(const BandPhase& band) {
    char text[32];
    if (band.centreHz >= 1000) std::snprintf(text, sizeof text, "%g kHz", band.centreHz / 1000);
    else std::snprintf(text, sizeof text, "%g Hz", band.centreHz);
    return text;
}

PhaseAcross PhaseByBand(const CrossSpectrum& s, int rate, int lag, bool inverted) {
    PhaseAcross result;
    const std::size_t bins = s.cross.size();
    if (bins < 2 || rate <= 0 || s.blocks == 0) return result;
    result.lag = FractionalLag(s, lag, inverted ? -1 : 1);
    result.maxLag = s.maxLag;
    result.rate = rate;

    const double nyquist = rate / 2.0, binHz = double(rate) / double(s.size);
    // The other signal's stretch in each transform is longer than the reference's by the lag
    // window on both sides: its power scaled back to the same length.
    const double otherScale = double(s.blockFrames) / double(s.blockFrames + 2 * std::size_t(s.maxLag));
    // Bins of one transform overlap by size / blockFrames: the independent estimates per bin.
    const double perBin = double(s.blocks) * double(s.blockFrames) / double(s.size);
    const double step = 2 * kPi * (result.lag + s.maxLag) / double(s.size);
    double total = 0;
    // Third-octave bands about 1000 * 2^(i/3) Hz, named by their preferred numbers.
    static const double kNames[10] = {1, 1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.3, 8};
    const double edge = std::pow(2.0, 1.0 / 6);
    for (int i = -15;; ++i) {
        const double centre = 1000 * std::pow(2.0, i / 3.0);
        if (centre > nyquist) break;
        BandPhase band;
        const int decade = i >= 0 ? i / 10 : -((-i + 9) / 10);
        band.centreHz = kNames[i - 10 * decade] * std::pow(10.0, decade + 3);
        band.lowHz = centre / edge;
        // The top band reaches the top of the signal.
        band.highHz = centre * std::pow(2.0, 1.0 / 3) > nyquist ? nyquist : centre * edge;
        const std::size_t first = std::size_t(std::ceil(band.lowHz / binHz));
        const std::size_t last = std::min(bins - 1, std::size_t(std::ceil(band.highHz / binHz)) - 1);
        if (first > last) continue;
        std::complex<double> cross = 0;
        double referencePower = 0, otherPower = 0;
        for (std::size_t k = first; k <= last; ++k) {
            cross += s.cross[k] * std::polar(1.0, step * double(k));
            referencePower += s.referencePower[k];
            otherPower += s.otherPower[k] * otherScale;
        }
        const double bound = std::sqrt(referencePower * otherPower);
        const double magnitude = std::abs(cross);
        band.coherence = bound > 0 ? std::min(1.0, magnitude / bound) : 0;
        band.phase = magnitude > 0 ? std::arg(cross) * kDegrees : 0;
        if (band.phase <= -180) band.phase += 360;
        const double estimates = std::max(1.0, double(last - first + 1) * perBin);
        const double g = band.coherence;
        band.spread = g > 0 ? std::min(180.0, kDegrees * std::sqrt((1 - g * g) / (2 * estimates * g * g))) : 180;
        band.share = magnitude;
        total += magnitude;
        result.bands.push_back(band);
    }
    for (BandPhase& band : result.bands) band.share = total > 0 ? band.share / total : 0;
    return result;
}

}  // namespace polflip::host
