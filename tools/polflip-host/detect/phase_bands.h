// The phase of one signal against another per third-octave band, read from their summed cross
// spectrum once the delay between them is taken out. A polarity flip turns every band by
// 180 degrees alike; a filter or a phase shift turns them by amounts that change with
// frequency, which is how the two are told apart.
#pragma once

#include <string>
#include <vector>

#include "detect/correlation.h"

namespace polflip::host {

struct BandPhase {
    double lowHz = 0, highHz = 0, centreHz = 0;  // the band, and its nominal centre (31.5, 40, ... 1000, 1250 ...)
    double phase = 0;      // degrees in (-180, 180]: how far the other signal is turned
    double coherence = 0;  // |summed cross spectrum| / its bound from the two powers, 0 to 1
    double share = 0;      // of the common signal, the bands' shares adding up to 1
    double spread = 180;   // degrees: the standard error of `phase` (180: not measured)
};

struct PhaseAcross {
    double lag = 0;                // frames, to a fraction: the delay taken out
    int maxLag = 0;                // the window of lags searched, frames each way
    int rate = 0;
    std::vector<BandPhase> bands;  // low to high: thirds of an octave from 31.5 Hz to the top of the signal
};

// The bands of `spectrum` at `rate`, the delay taken out being the fraction of a frame
// about `lag` at which the correlation peaks with the sign of `inverted`.
PhaseAcross PhaseByBand(const CrossSpectrum& spectrum, int rate, int lag, bool inverted);

// "31.5 Hz", "1.25 kHz", "16 kHz".
std::string BandName(const BandPhase& band);

}  // namespace polflip::host
