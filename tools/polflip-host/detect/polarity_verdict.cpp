/*
 * Turns correlations into a polarity verdict in two stages. Decide has Judge read the peaks of the
 * whole signals and of their loudest stretches, then Combine, which lets the second hold back the
 * first. WithBands tests a decided polarity against the phase per band at the lag found, and can
 * turn it into a phase shift but not into the other polarity. A whole signal left undecided
 * because peaks of both signs are alike gets one more look, at the lag midway between them.
 */
#include "detect/polarity_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace polflip::host {

// Two passes over the lags: the first finds the strongest peak, the second the strongest of the
// other sign, which needs the first one's sign. The numbers are stored before the checks, so an
// undecided finding still carries its lags and peaks; Decide relies on that for ambiguous ones.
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
        // With 0.93 at lag 0 and -0.95 at lag 40, the -0.95 is passed over here, though the second
        // pass still reports it as the opposite peak.
        if (coincident && (v > 0) != (atZero > 0)) continue;
        // Ties go to the lag nearer 0.
        if (std::fabs(v) > std::fabs(best) || (std::fabs(v) == std::fabs(best) && std::abs(lag) < std::abs(bestLag))) {
            best = v;
            bestLag = lag;
        }
    }
    double opposite = 0;
    for (int lag = -correlation.maxLag; lag <= correlation.maxLag; ++lag) {
        const double v = correlation.at(lag);
        if ((v > 0) != (best > 0) && std::fabs(v) > opposite) opposite = std::fabs(v), finding.oppositeLag = lag;
    }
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
    } else if (!coincident && opposite >= rules.ambiguity * strength &&
               !(strength >= rules.coincident && opposite <= strength - rules.strongGap) &&
               !(bestLag == 0 && strength >= rules.atZeroBest)) {
        // A best peak of 0.6 against 0.5 ends here, as 0.5 is over 0.8 * 0.6 = 0.48. One of 0.95
        // against 0.88 does not, though 0.88 is over 0.76: the gap of 0.07 exceeds strongGap.
        finding.reason = "peaks of both signs are about as strong (a steady tone or a lag outside the window)";
        finding.ambiguous = true;
    }
    if (!finding.reason.empty()) {
        finding.confidence = "low";
        return finding;
    }
    finding.polarity = best < 0 ? Polarity::Inverted : Polarity::InPolarity;
    // A provisional word: WithBands overwrites it in the verdict, while the whole and loudest
    // findings of a Decision keep it.
    finding.confidence = strength >= 0.7 && opposite < 0.5 * strength ? "high" : "moderate";
    return finding;
}

// Undecided loudest stretches change nothing, and decided ones cannot settle an undecided whole.
// The disagreeing copy keeps the whole signal's lag and peaks but has `ambiguous` false, as
// decided findings do, so Decide does not search it for a phase shift.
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

bool Judged(const BandPhase& band, const VerdictRules& rules) {
    return band.levelDb >= -rules.bandRange && band.coherence >= rules.bandCoherence;
}

namespace {

// How far `phase` is from `target` (0 or 180), in degrees from 0 to 180.
double Turn(double phase, double target) {
    // The remainder brings wrapped angles together: -179 against 180 is -359, which becomes 1
    // degree.
    const double d = std::fabs(std::remainder(phase - target, 360.0));
    return std::min(d, 360 - d);
}

bool Turned(const BandPhase& band, const VerdictRules& rules) {
    return std::min(Turn(band.phase, 0), Turn(band.phase, 180)) > rules.bend;
}

// The three of `bands` that hold the most, low to high: "-179 deg at 250 Hz, ...", and the
// share they all hold together.
std::string Evidence(std::vector<const BandPhase*> bands, double share, const char* what) {
    // Sorted twice: by share to pick the three, then by frequency to print them. `bands` is a
    // copy, so the caller's order stays, and `share` still covers the bands dropped here.
    std::sort(bands.begin(), bands.end(), [](const BandPhase* a, const BandPhase* b) { return a->share > b->share; });
    if (bands.size() > 3) bands.resize(3);
    std::sort(bands.begin(), bands.end(),
              [](const BandPhase* a, const BandPhase* b) { return a->centreHz < b->centreHz; });
    std::string text;
    for (const BandPhase* band : bands) {
        char value[48];
        std::snprintf(value, sizeof value, "%+.0f deg at ", band->phase);
        text += (text.empty() ? "" : ", ") + std::string(value) + BandName(*band);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, " (%s bands: %.0f%% of the common signal)", what, 100 * share);
    return text + tail;
}

}  // namespace

namespace {

// How far the phase moves from one judged band to the next, on average (degrees), and how
// many bands were judged: a steady turn moves little, a delay not taken out runs round.
double Roughness(const PhaseAcross& phase, const VerdictRules& rules, int& judged) {
    // Bands not judged are skipped, so a step can span a gap. Phases of 80, 90 and 105 give (10 +
    // 15) / 2 = 12.5. Fewer than two judged bands give 180, the worst value, which fails the
    // default turnRoughness limit.
    judged = 0;
    double total = 0, previous = 0;
    for (const BandPhase& band : phase.bands) {
        if (!Judged(band, rules)) continue;
        if (judged++ > 0) total += Turn(band.phase, previous);
        previous = band.phase;
    }
    return judged > 1 ? total / (judged - 1) : 180;
}

}  // namespace

PolarityFinding WithBands(PolarityFinding finding, const PhaseAcross& phase, const VerdictRules& rules) {
    if (finding.polarity != Polarity::InPolarity && finding.polarity != Polarity::Inverted) return finding;
    const double target = finding.polarity == Polarity::Inverted ? 180 : 0;
    std::vector<const BandPhase*> agreeing, turned;
    double lowest = 0, highest = 0;
    finding.judgedBands = 0;
    finding.agreeing = finding.turned = 0;
    for (const BandPhase& band : phase.bands) {
        if (!Judged(band, rules)) continue;
        if (finding.judgedBands++ == 0) lowest = highest = band.gainDb;
        lowest = std::min(lowest, band.gainDb);
        highest = std::max(highest, band.gainDb);
        // A band can fall in neither group: for a target of 0, a phase of 170 is too far off to
        // agree and too near 180 to be turned. Its share is then missing from `agreeing`, which
        // can lower the confidence.
        if (Turn(band.phase, target) <= rules.agree) {
            agreeing.push_back(&band);
            finding.agreeing += band.share;
        } else if (Turned(band, rules)) {
            turned.push_back(&band);
            finding.turned += band.share;
        }
    }
    int judged = 0;
    finding.roughness = Roughness(phase, rules, judged);
    const double strength = std::fabs(finding.best);
    if (finding.turned >= rules.turnedShare) {
        finding.polarity = Polarity::PhaseShifted;
        finding.detail = Evidence(turned, finding.turned, "turned");
        finding.confidence = finding.turned >= 0.7 && strength >= rules.moderateStrength ? "high" : "moderate";
        return finding;
    }
    finding.detail = agreeing.empty() ? std::string() : Evidence(agreeing, finding.agreeing, "agreeing");
    char tone[128] = "";
    // The turned share is below turnedShare by now: 0.3, say, leaves the polarity standing and is
    // named only as a difference in tone, unless a wide range of levels is named instead.
    if (highest - lowest >= rules.toneDb)
        std::snprintf(tone, sizeof tone, "its tone differs (levels %.0f dB apart across the bands)", highest - lowest);
    else if (finding.turned >= rules.toneTurned)
        std::snprintf(tone, sizeof tone, "its tone differs (bands with %.0f%% of the common signal turned)",
                      100 * finding.turned);
    finding.tone = tone;
    // Without a band to read (the bands not measured), |r| and the gap alone.
    const double agree = finding.judgedBands > 0 ? finding.agreeing : 1;
    // A peak of the other sign half as strong, or a match this close, leaves no doubt.
    const bool clearPeak = finding.opposite < 0.5 * strength || strength >= rules.coincident;
    // At a strength of 0.6 with 0.7 agreeing, an opposite peak of 0.25 gives "high", being under
    // half of 0.6; one of 0.4 gives "moderate".
    if (strength >= rules.highStrength && clearPeak && agree >= rules.highAgree) finding.confidence = "high";
    else if (strength >= rules.moderateStrength && agree >= rules.moderateAgree) finding.confidence = "moderate";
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
    const std::size_t segment = WelchSpectrum::SegmentFor(rate, correlator.blockFrames());
    auto bands = [&](int lag, bool inverted, bool fraction = true) {
        return PhaseByBand(correlator.Aligned(c, lag, segment), rate, lag, inverted, fraction);
    };
    if (d.verdict.polarity == Polarity::Undecided && d.wholeFinding.ambiguous) {
        // Peaks of both signs about as strong on either side of one lag, the bands there
        // turned by about 90 degrees: a phase shift (a 90-degree network, a comb of two equal
        // copies), which no flip undoes. Otherwise it stays undecided.
        const PolarityFinding& w = d.wholeFinding;
        // Peaks at lags 10 and -2 give 4. An odd sum is cut towards 0, so 3 and 6 give 4 too.
        const int middle = (w.lag + w.oppositeLag) / 2;
        PhaseAcross between = bands(middle, false, false);
        PolarityFinding shifted = w;
        // WithBands passes undecided findings through untouched, so a polarity is lent for the
        // test. Which one does not matter to `turned`, measured from both 0 and 180, and the copy
        // is dropped unless it comes back as PhaseShifted.
        shifted.polarity = Polarity::InPolarity;
        shifted.lag = middle;
        shifted = WithBands(shifted, between, rules);
        int judged = 0;
        const double rough = Roughness(between, rules, judged);
        // For a best peak of 0.62 the other sign must reach 0.97 * 0.62 = 0.60. The band count and
        // the roughness keep a leftover delay, whose phase runs round, from passing for a steady
        // turn.
        if (shifted.polarity == Polarity::PhaseShifted && w.opposite >= rules.balanced * std::fabs(w.best) &&
            judged >= rules.turnBands && rough <= rules.turnRoughness) {
            shifted.reason.clear();
            shifted.ambiguous = false;
            d.verdict = shifted;
            d.phase = std::move(between);
        }
        return d;
    }
    const Polarity polarity = d.verdict.polarity;
    if (polarity == Polarity::Inverted || polarity == Polarity::InPolarity) {
        // The lag has to be the verdict's own: a delay left in turns the phase further the higher
        // the band, and could pass for a phase shift.
        d.phase = bands(d.verdict.lag, polarity == Polarity::Inverted);
        d.verdict = WithBands(d.verdict, d.phase, rules);
    }
    return d;
}

// `reason` is not part of the text, so a caller who wants to say why a verdict is undecided has to
// add it.
std::string VerdictText(const PolarityFinding& finding, const std::string& subject, const std::string& reference) {
    switch (finding.polarity) {
        case Polarity::Inverted:
            return subject + " is polarity-inverted relative to " + reference +
                   (finding.tone.empty() ? "" : ", " + finding.tone);
        case Polarity::InPolarity: return finding.tone.empty() ? "in polarity" : "in polarity, " + finding.tone;
        case Polarity::PhaseShifted: return "phase-shifted (not an inversion): " + finding.detail;
        case Polarity::Undecided: break;
    }
    return "cannot tell";
}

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
