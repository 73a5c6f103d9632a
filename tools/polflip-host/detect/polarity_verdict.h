// Whether one signal is the polarity-inverted form of another, judged from their correlation
// over a window of lags: the strongest peak names the lag and, by its sign, the polarity; then
// the phase per octave band, once that lag is taken out, tells an inversion (every band turned
// 180 degrees) from a filter or phase shift (bands turned by amounts that change with frequency).
#pragma once

#include <string>

#include "detect/correlation.h"
#include "detect/phase_bands.h"

namespace polflip::host {

// Undecided: cannot tell. PhaseShifted: the signals match, but turned by a filter or phase
// shift rather than by an inversion.
enum class Polarity { InPolarity, Inverted, Undecided, PhaseShifted };

// The thresholds the verdict rests on.
struct VerdictRules {
    double silentRms = 1e-5;     // -100 dBFS: a channel this quiet carries nothing to compare
    double weakest = 0.2;        // |r| at the best lag below this: too little common signal
    double ambiguity = 0.8;      // a peak of the other sign this close to the best: no verdict
    double coincident = 0.9;     // |r| at lag 0 this high decides by its sign, whatever the
                                 // peaks elsewhere (a steady tone has peaks of both signs)
    // The bands: one is judged when it holds at least `bandShare` of the common signal and
    // its phase is known to `bandSpread` degrees (one standard error).
    double bandShare = 0;
    double bandSpread = 10;
    double bend = 45;            // a judged band turned this far from 0 or 180 degrees: a phase shift
    // The confidence words, from |r| at the peak and the judged bands' furthest turn from 0 or
    // 180 degrees (see docs/detect-calibration.md).
    double highStrength = 0.5, highBend = 20;
    double moderateStrength = 0.3, moderateBend = 30;
};

struct PolarityFinding {
    Polarity polarity = Polarity::Undecided;
    int lag = 0;            // frames the other signal lags the reference (negative: leads)
    double best = 0;        // the correlation at that lag
    double atZero = 0;      // the correlation at lag 0
    double opposite = 0;    // the strongest correlation of the other sign, as a magnitude
    std::string reason;     // why undecided; empty otherwise
    std::string confidence; // "high", "moderate" or "low"
    // From the bands (WithBands): how many were judged, the furthest any of them turns from
    // 0 or 180 degrees (whichever the peak's sign names), and for a phase shift the bands
    // that show it ("+152 deg at 125 Hz, +9 deg at 8 kHz").
    int judgedBands = 0;
    double bend = 0;
    std::string detail;
};

PolarityFinding Judge(const Correlation& correlation, const VerdictRules& rules = {});

// The verdict of a whole signal and of its loudest stretches together: the whole signal's,
// unless the loudest stretches, decided, say the opposite.
PolarityFinding Combine(const PolarityFinding& whole, const PolarityFinding& loudest);

// A decided `finding` checked band by band against `phase` (from the whole signals, at the
// finding's lag): bands turned away from the peak's 0 or 180 degrees make it PhaseShifted,
// none judged leaves it undecided; and its confidence word set. Undecided ones pass unchanged.
PolarityFinding WithBands(PolarityFinding finding, const PhaseAcross& phase, const VerdictRules& rules = {});

// Everything said of other signal `c` of a finished correlator of signals at `rate`: the whole
// signals and the loudest stretches judged and combined, then checked band by band.
struct Decision {
    Correlation whole, loudest;
    PolarityFinding wholeFinding, loudestFinding, verdict;
    PhaseAcross phase;  // where the peak decided a polarity
};
Decision Decide(const CrossCorrelator& correlator, std::size_t c, int rate, const VerdictRules& rules = {});

// Whether band `band` is judged under `rules`.
bool Judged(const BandPhase& band, const VerdictRules& rules = {});

// "right channel is polarity-inverted relative to left", "in polarity", "phase-shifted (not
// an inversion): ..." or "cannot tell", for `subject` (e.g. "right channel") and `reference`
// (e.g. "left").
std::string VerdictText(const PolarityFinding& finding, const std::string& subject, const std::string& reference);

// The verdict in one word or two, for machines: "in polarity", "inverted", "phase-shifted",
// "cannot tell".
const char* VerdictName(Polarity polarity);

}  // namespace polflip::host
