/*
 * Turns correlations and band phases into a polarity verdict in stages, with Decide running them
 * in order. Judge reads the sign and lag of the strongest peak, once for the whole signals and
 * once for the loudest stretches, and Combine keeps the whole signals' finding unless the two
 * contradict each other. Only a finding that is still decided goes on to WithBands, which needs
 * phases taken at that finding's lag and can confirm it, call it a phase shift or withdraw it. All
 * thresholds except those of Judge's first confidence word and the clear-peak test come from
 * VerdictRules.
 */
#include "detect/polarity_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace polflip::host {

// An empty reason is what marks success here: the polarity stays Undecided by default, each failed
// test sets a reason, and only a finding without one gets a polarity. The peak figures are stored
// before the tests, so an undecided finding still reports them.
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
        // With r = 0.92 at lag 0 and -0.95 at lag 24, the negative peak is skipped and the result
        // stays positive; a stronger positive peak at another lag can still win.
        if (coincident && (v > 0) != (atZero > 0)) continue;
        // Ties go to the lag nearer 0.
        if (std::fabs(v) > std::fabs(best) || (std::fabs(v) == std::fabs(best) && std::abs(lag) < std::abs(bestLag))) {
            best = v;
            bestLag = lag;
        }
    }
    // This scan also covers the lags skipped above, so a coincident pair still reports its
    // strongest opposite peak, which later weighs on the confidence.
    double opposite = 0;
    for (double v : correlation.values)
        if ((v > 0) != (best > 0) && std::fabs(v) > opposite) opposite = std::fabs(v);
    finding.lag = bestLag;
    finding.best = best;
    finding.atZero = atZero;
    finding.opposite = opposite;

    const double strength = std::fabs(best);
    // The first test that fails names the reason, so silence is reported ahead of weak
    // correlation. For the ambiguity test, a best of 0.6 sets the limit at 0.48: an opposite peak
    // of 0.5 leaves the finding undecided, one of 0.4 does not. Coincident signals are exempt,
    // since lag 0 has already settled their sign.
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
    // This word stands for findings judged by peak alone; WithBands replaces it in the final
    // verdict. A best of 0.72 with an opposite peak of 0.40 is only moderate, because 0.40 is not
    // below 0.36.
    finding.confidence = strength >= 0.7 && opposite < 0.5 * strength ? "high" : "moderate";
    return finding;
}

// An undecided whole stays undecided even when the loudest stretches are decided, and the lag and
// peak figures returned are the whole signal's in every case.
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

// With the default bandShare of 0, a band of any non-negative share passes the first test and the
// spread alone decides. A NaN in either field fails its comparison, so such a band is not judged.
bool Judged(const BandPhase& band, const VerdictRules& rules) {
    return band.share >= rules.bandShare && band.spread <= rules.bandSpread;
}

namespace {

// How far `phase` is from `target` (0 or 180), in degrees from 0 to 180.
double Turn(double phase, double target) {
    // The remainder wraps the difference into -180 to 180, so angles either side of the seam come
    // out close: a phase of -170 against 180 differs by -350, which wraps to 10.
    const double d = std::fabs(std::remainder(phase - target, 360.0));
    return std::min(d, 360 - d);
}

std::string Degrees(const BandPhase& band) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.0f deg at ", band.phase);
    return text + BandName(band);
}

// A straight line through the bands' phases (followed from band to band) against frequency,
// weighted by how closely each is known: a delay of -slope / 360 seconds.
struct DelayFit {
    double atZero = 0, slope = 0;  // degrees, degrees per Hz
    double worst = 0;              // degrees: the furthest band from the line
    // A phase that falls with frequency is a positive delay: a slope of -0.36 degrees per Hz is
    // 0.001 s, or 48 frames at 48000 Hz.
    double frames(int rate) const { return -slope / 360 * rate; }
};

// Weighted least squares over `bands`, which must not be empty and must run from low to high so
// that the phase can be followed from one to the next.
DelayFit FitDelay(const std::vector<const BandPhase*>& bands) {
    std::vector<double> phases;
    double previous = bands.front()->phase, at = previous;
    for (const BandPhase* band : bands) {
        // Adding the shortest turn from the previous band removes the jumps at 180: 170 followed
        // by -170 becomes 190, not a drop of 340. A true step of more than 180 degrees between
        // neighbours would be followed the wrong way round.
        at += std::remainder(band->phase - previous, 360.0);
        previous = band->phase;
        phases.push_back(at);
    }
    double sw = 0, sf = 0, sp = 0, sff = 0, sfp = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // The weight is the inverse square of the spread, 0.04 for 5 degrees. The floor of 1
        // avoids a division by zero and keeps one very closely measured band from outweighing the
        // rest.
        const double w = 1 / std::max(1.0, bands[i]->spread * bands[i]->spread), f = bands[i]->centreHz;
        sw += w, sf += w * f, sp += w * phases[i], sff += w * f * f, sfp += w * f * phases[i];
    }
    DelayFit fit;
    const double det = sw * sff - sf * sf;
    // A determinant of 0 means the bands share one frequency and fix no slope; the negated test
    // also catches NaN. The fit returned is then all zeros.
    if (!(det > 0)) return fit;
    fit.slope = (sw * sfp - sf * sp) / det;
    fit.atZero = (sp - fit.slope * sf) / sw;
    for (std::size_t i = 0; i < bands.size(); ++i)
        fit.worst = std::max(fit.worst, std::fabs(phases[i] - (fit.atZero + fit.slope * bands[i]->centreHz)));
    return fit;
}

// The neighbouring judged bands that hold most of the common signal, low to high.
std::vector<const BandPhase*> MainRun(const PhaseAcross& phase, const VerdictRules& rules) {
    // The pointers refer into `phase.bands`, so the result is valid only while `phase` lives. An
    // unjudged band ends a run: with shares 0.2, 0.3, unjudged, 0.4, the first two win with 0.5.
    // Equal totals keep the lower run, and the result is empty when no run has a share above 0.
    std::vector<const BandPhase*> best, current;
    double bestShare = 0, share = 0;
    for (const BandPhase& band : phase.bands) {
        if (Judged(band, rules)) {
            current.push_back(&band);
            share += band.share;
            if (share > bestShare) best = current, bestShare = share;
        } else {
            current.clear();
            share = 0;
        }
    }
    return best;
}

}  // namespace

PolarityFinding WithBands(PolarityFinding finding, const PhaseAcross& phase, const VerdictRules& rules) {
    if (finding.polarity != Polarity::InPolarity && finding.polarity != Polarity::Inverted) return finding;
    const double target = finding.polarity == Polarity::Inverted ? 180 : 0;
    std::vector<const BandPhase*> judged;
    const BandPhase* furthest = nullptr;
    for (const BandPhase& band : phase.bands) {
        if (!Judged(band, rules)) continue;
        judged.push_back(&band);
        if (!furthest || Turn(band.phase, target) > Turn(furthest->phase, target)) furthest = &band;
    }
    finding.judgedBands = int(judged.size());
    if (judged.empty()) {
        finding.polarity = Polarity::Undecided;
        finding.reason = "no octave band carries enough common signal to read its phase";
        finding.confidence = "low";
        return finding;
    }
    finding.bend = Turn(furthest->phase, target);
    const std::vector<const BandPhase*> run = MainRun(phase, rules);
    // A line passes exactly through any two bands, so at least three are needed before a straight
    // fit says anything. This test comes before the phase-shift verdict because a delay also bends
    // the bands past the limit.
    if (finding.bend > rules.bend && run.size() >= 3) {
        // Bands that turn in proportion to frequency are a delay: one outside the window of
        // lags, as the one inside it would have been found, so the polarity is not known.
        const DelayFit fit = FitDelay(run);
        // The bands show only what remains after `phase.lag` was taken out, so the two are added:
        // a lag of 10 and a fitted 500 frames make 510, outside a window of 480. The intercept
        // must also lie near 0 or 180 degrees, where a pure delay of either polarity starts at 0
        // Hz.
        const double delay = phase.lag + fit.frames(phase.rate);
        if (fit.worst <= rules.bend && std::fabs(delay) > phase.maxLag &&
            std::min(Turn(fit.atZero, 0), Turn(fit.atZero, 180)) <= rules.bend) {
            char text[160];
            std::snprintf(text, sizeof text, "the phase turns with frequency as a delay of about %+.1f ms would, outside the lags searched",
                          1000.0 * delay / phase.rate);
            finding.polarity = Polarity::Undecided;
            finding.reason = text;
            finding.confidence = "low";
            return finding;
        }
    }
    const double strength = std::fabs(finding.best);
    if (finding.bend > rules.bend) {
        // The lowest and highest judged bands and the one turned furthest, low to high.
        std::vector<const BandPhase*> shown{judged.front(), furthest, judged.back()};
        std::sort(shown.begin(), shown.end(), [](const BandPhase* a, const BandPhase* b) { return a->centreHz < b->centreHz; });
        // The furthest band may itself be the lowest or the highest; sorting puts the equal
        // pointers side by side so that each band is named once.
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        finding.detail.clear();
        for (const BandPhase* band : shown) finding.detail += (finding.detail.empty() ? "" : ", ") + Degrees(*band);
        finding.polarity = Polarity::PhaseShifted;
        // Sure of a phase shift when the furthest band is turned well past the limit and
        // measured closely.
        finding.confidence = finding.bend >= rules.bend + 4 * furthest->spread && strength >= rules.moderateStrength
                                 ? "high"
                                 : "moderate";
        return finding;
    }
    const bool clearPeak = finding.opposite < 0.5 * strength;
    // A strength of 0.55 with a bend of 12 is high only if the opposite peak is under 0.275;
    // otherwise it falls to moderate. A low word leaves the polarity decided.
    if (strength >= rules.highStrength && finding.bend <= rules.highBend && clearPeak) finding.confidence = "high";
    else if (strength >= rules.moderateStrength && finding.bend <= rules.moderateBend) finding.confidence = "moderate";
    else finding.confidence = "low";
    return finding;
}

Decision Decide(const CrossCorrelator& correlator, std::size_t c, int rate, const VerdictRules& rules) {
    Decision d;
    d.whole = correlator.Whole(c);
    d.loudest = correlator.Loudest(c);
    d.wholeFinding = Judge(d.whole, rules);
    d.loudestFinding = Judge(d.loudest, rules);
    d.verdict = Combine(d.wholeFinding, d.loudestFinding);
    const Polarity polarity = d.verdict.polarity;
    if (polarity == Polarity::Inverted || polarity == Polarity::InPolarity) {
        // The lag and sign come from the combined verdict, so the bands are measured at the same
        // peak that WithBands then checks. An undecided verdict has no peak to check, and `phase`
        // stays at its defaults.
        d.phase = PhaseByBand(correlator.Spectrum(c), rate, d.verdict.lag, polarity == Polarity::Inverted);
        d.verdict = WithBands(d.verdict, d.phase, rules);
    }
    return d;
}

std::string VerdictText(const PolarityFinding& finding, const std::string& subject, const std::string& reference) {
    switch (finding.polarity) {
        case Polarity::Inverted: return subject + " is polarity-inverted relative to " + reference;
        case Polarity::InPolarity: return "in polarity";
        case Polarity::PhaseShifted: return "phase-shifted (not an inversion): " + finding.detail;
        case Polarity::Undecided: break;
    }
    return "cannot tell";
}

// Unlike VerdictText, this leaves out the names and the band detail. The pointers are to string
// literals, so the caller must not free them.
const char* VerdictName(Polarity polarity) {
    switch (polarity) {
        case Polarity::Inverted: return "inverted";
        case Polarity::InPolarity: return "in polarity";
        case Polarity::PhaseShifted: return "phase-shifted";
        case Polarity::Undecided: break;
    }
    return "cannot tell";
}

}  // namespace polflip::host
