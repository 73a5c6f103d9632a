/*
 * Measures how far one signal is turned against another in each third-octave band, from spectra
 * already aligned at a whole-frame lag. PhaseByBand first has Fraction look for the rest of the
 * delay, which Fraction does by trying delays in Turned and keeping the one with the highest
 * correlation. That rest is then turned out of the cross spectrum bin by bin, and the bins are
 * summed into bands. Shares and levels come in a second pass, since they need the total and the
 * loudest band.
 */
#include "detect/phase_bands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace polflip::host {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180 / kPi;

// The correlation at `fraction` of a frame past the alignment, times `sign`, up to a positive
// factor: the real part of the cross spectrum turned back by that delay, over every bin.
double Turned(const AlignedSpectrum& s, double fraction, double sign) {
    // The spectrum holds bins 0 to size / 2, so the first and the last stand alone and the others
    // count twice.
    const std::size_t bins = s.cross.size();
    const double step = 2 * kPi * fraction / double(s.size);
    double total = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        const double weight = k == 0 || k + 1 == bins ? 1 : 2;  // the bins above size/2 mirror these
        const double w = step * double(k);
        total += weight * (s.cross[k].real() * std::cos(w) - s.cross[k].imag() * std::sin(w));
    }
    return sign * total;
}

// The peak within a frame of the alignment, to 1/256 of a frame in three ever finer sweeps.
double Fraction(const AlignedSpectrum& s, double sign) {
    // Each sweep tries four steps either way, which reaches half a step of the sweep before it. A
    // symmetrical peak at 0.3 is narrowed to 0.25, then 0.3125, then about 0.3008. Negative `sign`
    // turns the trough of an inverted signal into the peak sought.
    double centre = 0;
    for (const double step : {0.25, 1.0 / 32, 1.0 / 256}) {
        double best = centre, bestValue = Turned(s, centre, sign);
        for (int i = -4; i <= 4; ++i) {
            const double at = centre + i * step;
            if (i == 0 || std::fabs(at) > 1) continue;
            const double value = Turned(s, at, sign);
            // Strictly greater, so a flat or silent correlation leaves the centre at 0.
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

PhaseAcross PhaseByBand(const AlignedSpectrum& s, int rate, int lag, bool inverted, bool fraction) {
    PhaseAcross result;
    const std::size_t bins = s.cross.size();
    // Nothing to measure: the result goes back without bands, and its lag and rate stay 0, not
    // `lag` and `rate`.
    if (bins < 2 || rate <= 0 || s.segments == 0) return result;
    const double part = fraction ? Fraction(s, inverted ? -1 : 1) : 0;
    result.lag = lag + part;
    result.rate = rate;
    result.segments = s.segments;

    const double nyquist = rate / 2.0, binHz = double(rate) / double(s.size);
    const double step = 2 * kPi * part / double(s.size);
    double total = 0, loudest = 0;
    // Third-octave bands about 1000 * 2^(i/3) Hz, named by their preferred numbers.
    static const double kNames[10] = {1, 1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.3, 8};
    const double edge = std::pow(2.0, 1.0 / 6);
    for (int i = -15;; ++i) {
        const double centre = 1000 * std::pow(2.0, i / 3.0);
        if (centre > nyquist) break;
        BandPhase band;
        // Division rounded down, for negative i too, so that the index into kNames stays within 0
        // to 9. For i = -15 the decade is -2 and the index 5, which names the band at 31.25 Hz
        // "31.5 Hz".
        const int decade = i >= 0 ? i / 10 : -((-i + 9) / 10);
        band.centreHz = kNames[i - 10 * decade] * std::pow(10.0, decade + 3);
        band.lowHz = centre / edge;
        // The top band reaches the top of the signal.
        band.highHz = centre * std::pow(2.0, 1.0 / 3) > nyquist ? nyquist : centre * edge;
        const std::size_t first = std::size_t(std::ceil(band.lowHz / binHz));
        // A bin exactly on the upper edge is left to the next band, so neighbours do not both
        // count it.
        const std::size_t last = std::min(bins - 1, std::size_t(std::ceil(band.highHz / binHz)) - 1);
        // Low bands can be narrower than a bin: with bins 46.875 Hz apart, the band from 27.8 to
        // 35.1 Hz holds none and is left out.
        if (first > last) continue;
        std::complex<double> cross = 0;
        double referencePower = 0, otherPower = 0;
        for (std::size_t k = first; k <= last; ++k) {
            // Summed as complex numbers, so bins turned different ways cancel and lower the band's
            // coherence.
            cross += s.cross[k] * std::polar(1.0, step * double(k));
            referencePower += s.referencePower[k];
            otherPower += s.otherPower[k];
        }
        const double magnitude = std::abs(cross);
        band.coherence = referencePower > 0 && otherPower > 0
                             ? std::min(1.0, magnitude * magnitude / (referencePower * otherPower))
                             : 0;
        band.phase = magnitude > 0 ? std::arg(cross) * kDegrees : 0;
        // Folds -180 onto 180, so that an exact inversion reads the same whichever side rounding
        // puts it on.
        if (band.phase <= -180) band.phase += 360;
        band.gainDb = referencePower > 0 && otherPower > 0 ? 10 * std::log10(otherPower / referencePower) : 0;
        // Holds the raw magnitude until the loop below, which has to take levelDb from it before
        // overwriting it with the share. Magnitudes 8 and 2 become shares 0.8 and 0.2, at 0 and
        // about -6 dB.
        band.share = magnitude;
        total += magnitude;
        loudest = std::max(loudest, magnitude);
        result.bands.push_back(band);
    }
    for (BandPhase& band : result.bands) {
        band.levelDb = band.share > 0 && loudest > 0 ? 10 * std::log10(band.share / loudest) : -999;
        band.share = total > 0 ? band.share / total : 0;
    }
    return result;
}

}  // namespace polflip::host
