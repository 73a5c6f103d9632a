/*
 * Flattens one file's Detection into a FileReport: the headline figures come from a single
 * comparison, the notes from warnings and from verdicts that need a word of explanation, and the
 * JSON details hold the comparisons in full. DetectRecord walks the comparisons once, turning each
 * into JSON through ComparisonJson while Rank picks the one that speaks for the file. Nothing is
 * measured again here; values are copied, rounded, or converted to milliseconds with the file's
 * sample rate.
 */
#include "detect/detect_record.h"

#include <cmath>

namespace polflip::host {

namespace {

// Only the order of these numbers counts. There is no default case, so a Polarity value added
// later would fall through to 0 and rank with in polarity until it is given a place here.
int Rank(Polarity polarity) {
    switch (polarity) {
        case Polarity::Inverted: return 3;
        case Polarity::PhaseShifted: return 2;
        case Polarity::Undecided: return 1;
        case Polarity::InPolarity: break;
    }
    return 0;
}

// Gives null for empty text, so that the key stays in the object and a reader can tell "nothing to
// say" from a message.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json ComparisonJson(const Comparison& c, int rate) {
    const PolarityFinding& v = c.verdict;
    nlohmann::ordered_json out;
    out["channel"] = c.channel;
    out["subject"] = c.subject;
    out["against"] = c.reference;
    out["verdict"] = VerdictName(v.polarity);
    out["text"] = VerdictText(v, c.subject, c.reference);
    out["r"] = v.best;
    out["r_at_lag_0"] = v.atZero;
    out["other_sign"] = v.opposite;
    out["lag_frames"] = v.lag;
    // 1000.0 makes this a floating-point division: 24 frames at 48000 Hz give 0.5 ms, where
    // integers would give 0.
    out["lag_ms"] = 1000.0 * v.lag / rate;
    out["max_lag_frames"] = c.whole.maxLag;
    out["confidence"] = v.confidence;
    out["reason"] = TextOrNull(v.reason);
    // The detail appears here only under a phase-shifted verdict, while "evidence" carries it
    // under every verdict.
    out["phase_shift"] = TextOrNull(v.polarity == Polarity::PhaseShifted ? v.detail : std::string());
    out["evidence"] = TextOrNull(v.detail);
    out["tone"] = TextOrNull(v.tone);
    out["agreeing_share"] = std::round(v.agreeing * 1000) / 1000;
    out["turned_share"] = std::round(v.turned * 1000) / 1000;
    out["loudest"] = {{"r", c.loudestFinding.best},
                      {"lag_frames", c.loudestFinding.lag},
                      {"stretches", c.loudestBlocks},
                      {"stretch_ms", c.blockMs}};
    // Made an array from the start, so that a comparison without bands prints [] and not null.
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (const BandPhase& band : c.phase.bands)
        bands.push_back({{"hz", band.centreHz},
                         {"phase_deg", std::round(band.phase * 10) / 10},
                         {"coherence", std::round(band.coherence * 1000) / 1000},
                         {"share", std::round(band.share * 1000) / 1000},
                         {"level_db", std::round(band.levelDb * 10) / 10},
                         {"judged", Judged(band)}});
    out["bands"] = std::move(bands);
    return out;
}

}  // namespace

FileReport DetectRecord(const Detection& detection) {
    FileReport report;
    report.path = detection.file;
    report.frames = detection.frames;
    report.format = detection.description;
    // Points into detection.comparisons, which stays unchanged for the whole call; null as long as
    // no comparison has been seen.
    const Comparison* telling = nullptr;
    nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
    for (const std::string& warning : detection.warnings) report.notes.push_back("warning: " + warning);
    for (const Comparison& c : detection.comparisons) {
        // The strict comparison keeps the first of equals: with both channels inverted, the first
        // one's r and lag are reported.
        if (!telling || Rank(c.verdict.polarity) > Rank(telling->verdict.polarity)) telling = &c;
        comparisons.push_back(ComparisonJson(c, detection.sampleRate));
        const PolarityFinding& v = c.verdict;
        if (v.polarity == Polarity::Undecided) report.notes.push_back(c.subject + ": cannot tell: " + v.reason);
        if (v.polarity == Polarity::PhaseShifted)
            report.notes.push_back(c.subject +
                                   ": phase-shifted (a phase turn, which a flip would not undo): " + v.detail);
    }
    // Without comparisons the result, r, lag and confidence keep FileReport's defaults.
    if (telling) {
        const PolarityFinding& v = telling->verdict;
        report.result = VerdictName(v.polarity);
        report.r = v.best;
        report.lagFrames = v.lag;
        report.lagMs = 1000.0 * v.lag / detection.sampleRate;
        report.confidence = v.confidence;
    }
    report.details["sample_rate"] = detection.sampleRate;
    report.details["reference"] = TextOrNull(detection.reference);
    report.details["comparisons"] = std::move(comparisons);
    return report;
}

}  // namespace polflip::host
