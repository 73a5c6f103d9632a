#include "detect/polarity_verdict.h"

#include <cmath>

namespace polflip::host {

PolarityFinding Judge(const Correlation& correlation, const VerdictRules& rules) {
    PolarityFinding finding;
    if (correlation.values.empty()) {
        finding.reason = "no audio";
        finding.confidence = "low";
        return finding;
    }
    // Signals that match this closely without delay are taken as coincident: only peaks of
    // the sign at lag 0 are candidates.
    const double atZero = correlation.at(0);
    const bool coincident = std::fabs(atZero) >= rules.coincident;
    int bestLag = 0;
    double best = 0;
    for (int lag = -correlation.maxLag; lag <= correlation.maxLag; ++lag) {
        const double v = correlation.at(lag);
        if (coincident && (v > 0) != (atZero > 0)) continue;
        // Ties go to the lag nearer 0.
        if (std::fabs(v) > std::fabs(best) || (std::fabs(v) == std::fabs(best) && std::abs(lag) < std::abs(bestLag))) {
            best = v;
            bestLag = lag;
        }
    }
    double opposite = 0;
    for (double v : correlation.values)
        if ((v > 0) != (best > 0) && std::fabs(v) > opposite) opposite = std::fabs(v);
    finding.lag = bestLag;
    finding.best = best;
    finding.atZero = atZero;
    finding.opposite = opposite;

    const double strength = std::fabs(best);
    if (correlation.referenceRms < rules.silentRms || correlation.otherRms < rules.silentRms) {
        finding.reason = correlation.referenceRms < rules.silentRms && correlation.otherRms < rules.silentRms
                             ? "both signals are silent"
                             : (correlation.referenceRms < rules.silentRms ? "the reference signal is silent"
                                                                           : "the compared signal is silent");
    } else if (strength < rules.weakest) {
        finding.reason = "the signals are too little alike";
    } else if (!coincident && opposite >= rules.ambiguity * strength) {
        finding.reason = "peaks of both signs are about as strong (a steady tone or a lag outside the window)";
    }
    if (!finding.reason.empty()) {
        finding.confidence = "low";
        return finding;
    }
    finding.polarity = best < 0 ? Polarity::Inverted : Polarity::InPolarity;
    finding.confidence = strength >= 0.7 && opposite < 0.5 * strength ? "high" : "moderate";
    return finding;
}

PolarityFinding Combine(const PolarityFinding& whole, const PolarityFinding& loudest) {
    if (whole.polarity != Polarity::Undecided && loudest.polarity != Polarity::Undecided &&
        whole.polarity != loudest.polarity) {
        PolarityFinding disagree = whole;
        disagree.polarity = Polarity::Undecided;
        disagree.reason = "the whole file and its loudest stretches disagree";
        disagree.confidence = "low";
        return disagree;
    }
    return whole;
}

std::string VerdictText(Polarity polarity, const std::string& subject, const std::string& reference) {
    switch (polarity) {
        case Polarity::Inverted: return subject + " is polarity-inverted relative to " + reference;
        case Polarity::InPolarity: return "in polarity";
        case Polarity::Undecided: break;
    }
    return "not enough common signal to tell";
}

}  // namespace polflip::host
