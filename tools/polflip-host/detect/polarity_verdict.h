// Whether one signal is the polarity-inverted form of another, judged from their correlation
// over a window of lags: the strongest peak names the lag and, by its sign, the polarity.
#pragma once

#include <string>

#include "detect/correlation.h"

namespace polflip::host {

enum class Polarity { InPolarity, Inverted, Undecided };

// The thresholds the verdict rests on.
struct VerdictRules {
    double silentRms = 1e-5;     // -100 dBFS: a channel this quiet carries nothing to compare
    double weakest = 0.2;        // |r| at the best lag below this: too little common signal
    double ambiguity = 0.8;      // a peak of the other sign this close to the best: no verdict
    double coincident = 0.9;     // |r| at lag 0 this high decides by its sign, whatever the
                                 // peaks elsewhere (a steady tone has peaks of both signs)
};

struct PolarityFinding {
    Polarity polarity = Polarity::Undecided;
    int lag = 0;            // frames the other signal lags the reference (negative: leads)
    double best = 0;        // the correlation at that lag
    double atZero = 0;      // the correlation at lag 0
    double opposite = 0;    // the strongest correlation of the other sign, as a magnitude
    std::string reason;     // why undecided; empty otherwise
    std::string confidence; // "high", "moderate" or "low"
};

PolarityFinding Judge(const Correlation& correlation, const VerdictRules& rules = {});

// The verdict of a whole signal and of its loudest stretches together: the whole signal's,
// unless the loudest stretches, decided, say the opposite.
PolarityFinding Combine(const PolarityFinding& whole, const PolarityFinding& loudest);

// "right channel is polarity-inverted relative to left" and the like, for `subject` (e.g.
// "right channel") and `reference` (e.g. "left").
std::string VerdictText(Polarity polarity, const std::string& subject, const std::string& reference);

}  // namespace polflip::host
