// Whether one signal is the polarity-inverted form of another, judged from their correlation
// over a window of lags: the strongest peak names the lag and, by its sign, the polarity. The
// phase per third-octave band, once that lag is taken out, can only hold that back: when the
// bands that carry most of the common signal are each turned well away from 0 and 180 degrees
// (an all-pass, a 90-degree shift), it is a phase shift that no flip undoes. A filter, a room
// or a second microphone changes the tone but leaves an inversion an inversion.
#pragma once

#include <string>

#include "detect/correlation.h"
#include "detect/phase_bands.h"

namespace polflip::host {

// Undecided: cannot tell. PhaseShifted: the signals match, but turned by a filter or phase
// shift rather than by an inversion.
enum class Polarity { InPolarity, Inverted, Undecided, PhaseShifted };

// The thresholds the verdict rests on (docs/detect-calibration.md shows them at work).
struct VerdictRules {
    double silentRms = 1e-5;  // -100 dBFS: a channel this quiet carries nothing to compare
    double weakest = 0.2;     // |r| at the best lag below this: too little common signal
    double ambiguity = 0.8;   // a peak of the other sign this close to the best: no verdict
    double coincident = 0.9;  // |r| at lag 0 this high decides by its sign, whatever the
                              // peaks elsewhere (a steady tone has peaks of both signs);
                              // at another lag, when the other sign's peak is at least
    double strongGap = 0.05;  // this much weaker (a steady tone's are alike)
    double atZeroBest = 0.8;  // the best peak at lag 0 and this strong decides too (a
                              // low-cut voice rings with peaks of the other sign nearby)
    // The bands: one is judged when its common signal is within `bandRange` dB of the band
    // that holds the most and its coherence is at least `bandCoherence`.
    double bandRange = 20;
    double bandCoherence = 0.5;
    // A judged band within `agree` degrees of what the peak's sign names agrees with it; one
    // further than `bend` degrees from both 0 and 180 is turned. Turned bands that together
    // hold `turnedShare` of the common signal hold a polarity back as a phase shift.
    double agree = 45;
    double bend = 45;
    double turnedShare = 0.6;
    // The tone is said to differ when the judged bands' levels differ by `toneDb` or turned
    // bands hold `toneTurned` of the common signal.
    double toneDb = 12;
    double toneTurned = 0.2;
    // The confidence words, from |r| at the peak, the gap to the other sign and the share of
    // the common signal in bands that agree.
    double highStrength = 0.5, highAgree = 0.6;
    // Peaks of both signs this close in strength, on either side of a lag where at least
    // `turnBands` judged bands move at most `turnRoughness` degrees from one to the next and
    // are turned (see turnedShare): a phase shift.
    double balanced = 0.97;
    int turnBands = 6;
    double turnRoughness = 20;
    double moderateStrength = 0.3, moderateAgree = 0.3;
};

struct PolarityFinding {
    Polarity polarity = Polarity::Undecided;
    int lag = 0;             // frames the other signal lags the reference (negative: leads)
    double best = 0;         // the correlation at that lag
    double atZero = 0;       // the correlation at lag 0
    double opposite = 0;     // the strongest correlation of the other sign, as a magnitude
    int oppositeLag = 0;     // where it is
    bool ambiguous = false;  // undecided only because the two signs' peaks are about as strong
    std::string reason;      // why undecided; empty otherwise
    std::string confidence;  // "high", "moderate" or "low"
    // From the bands (WithBands): how many were judged; the shares of the common signal in
    // judged bands that agree with the peak's sign and in judged bands turned away from 0 and
    // 180 degrees; the bands that decided ("-179 deg at 250 Hz, ..."), and a word on the tone
    // where it differs much ("its tone differs (levels 24 dB apart across the bands)").
    int judgedBands = 0;
    double agreeing = 0, turned = 0;
    double roughness = 0;  // degrees the phase moves from one judged band to the next, on average
    std::string detail;
    std::string tone;
};

PolarityFinding Judge(const Correlation& correlation, const VerdictRules& rules = {});

// The verdict of a whole signal and of its loudest stretches together: the whole signal's,
// unless the loudest stretches, decided, say the opposite.
PolarityFinding Combine(const PolarityFinding& whole, const PolarityFinding& loudest);

// A decided `finding` checked band by band against `phase` (the signals aligned at the
// finding's lag): turned bands that hold most of the common signal make it PhaseShifted;
// otherwise it stands. Its confidence word and evidence set. Undecided ones pass unchanged.
PolarityFinding WithBands(PolarityFinding finding, const PhaseAcross& phase, const VerdictRules& rules = {});

// Everything said of other signal `c` of a finished correlator of signals at `rate`: the whole
// signals and the loudest stretches judged and combined, then checked band by band on the
// loudest stretches aligned at the lag found.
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
// (e.g. "left"); a polarity with a tone that differs much says so after a comma.
std::string VerdictText(const PolarityFinding& finding, const std::string& subject, const std::string& reference);

// The verdict in one word or two, for machines: "in polarity", "inverted", "phase-shifted",
// "cannot tell".
const char* VerdictName(Polarity polarity);

}  // namespace polflip::host
