// The phase of one signal against another per third-octave band, read from their cross
// spectrum once they are aligned at the lag found. An inversion turns every band by 180
// degrees alike; an all-pass or a phase shift turns the bands that carry the signal by amounts
// in between, which is how the two are told apart.
#pragma once

#include <string>
#include <vector>

#include "detect/welch_spectrum.h"

namespace polflip::host {

struct BandPhase {
    double lowHz = 0, highHz = 0, centreHz = 0;  // the band, and its nominal centre (31.5, 40, ... 1000, 1250 ...)
    double phase = 0;                            // degrees in (-180, 180]: how far the other signal is turned
    double coherence = 0;                        // magnitude-squared coherence of the band, 0 to 1
    double share = 0;       // of the common signal (|cross spectrum|), the bands' shares adding up to 1
    double levelDb = -999;  // the common signal against the band that holds the most, dB (0 for that band)
    double gainDb = 0;      // the other signal's level against the reference's in the band, dB
};

struct PhaseAcross {
    double lag = 0;  // frames, to a fraction: the delay taken out
    int rate = 0;
    uint64_t segments = 0;         // windows averaged
    std::vector<BandPhase> bands;  // low to high: thirds of an octave from 31.5 Hz to the top of the signal
};

// The bands of `spectrum` (the signals aligned at whole frame `lag`) at `rate`, with what is
// left of the delay, a fraction of a frame either way, taken out where the correlation with the
// sign of `inverted` peaks; with `fraction` false, at `lag` as it is.
PhaseAcross PhaseByBand(const AlignedSpectrum& spectrum, int rate, int lag, bool inverted, bool fraction = true);

// "31.5 Hz", "1.25 kHz", "16 kHz".
std::string BandName(const BandPhase& band);

}  // namespace polflip::host
