/*
 * Analyses one file, words the result as text or JSON and turns the verdicts into an exit code or
 * a choice of channels to flip. RunDetect serves the detect command and passes several inputs on
 * to the batch, which reuses the report, verdict and exit code functions here. ChooseAutoFlip runs
 * the same analysis for a caller that goes on to flip or align, and hands back its decision
 * without writing any audio itself. Both get their Detection from DetectFile, where the presence
 * of a reference selects the kind of comparison.
 */
#include "detect/detect_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "detect/correlation_plot.h"
#include "detect/detect_batch.h"
#include "detect/detect_record.h"
#include "batch/file_report.h"
#include "cli/interruption.h"
#include "cli/host_error.h"

namespace polflip::host {

namespace {

// Frames become milliseconds as 1000 * lag / rate, with 1000.0 keeping the division out of
// integers: a lag of 30 at 48000 reads +0.625 ms.
std::string Peak(const PolarityFinding& finding, int rate) {
    char text[160];
    std::snprintf(text, sizeof text, "r %+.3f at lag %+d frames (%+.3f ms), r at lag 0 %+.3f, other sign at most %.3f",
                  finding.best, finding.lag, 1000.0 * finding.lag / rate, finding.atZero, finding.opposite);
    return text;
}

// "63 Hz +179, 125 Hz +180 ..." for the bands judged, the others in brackets.
std::string BandLine(const PhaseAcross& phase) {
    std::string text;
    for (const BandPhase& band : phase.bands) {
        char value[48];
        std::snprintf(value, sizeof value, Judged(band) ? "%s %+.0f" : "(%s %+.0f)", BandName(band).c_str(),
                      band.phase);
        text += (text.empty() ? "" : ", ") + std::string(value);
    }
    return text + " deg";
}

// printf into a string.
template <typename... Args>
std::string Line(const char* format, Args... args) {
    // Text beyond 1023 characters is cut off, not overrun. The arguments go straight to snprintf,
    // so they must match the format, and a std::string has to be passed as c_str().
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The progress line of one file on a terminal, made once the file says how long it is.
class FileProgress : public ProgressSink {
public:
    FileProgress(std::string label, bool quiet) : label_(std::move(label)), quiet_(quiet) {}
    void Update(uint64_t done, uint64_t total) override {
        // The total of the first update sets up the bar; totals given later are ignored.
        if (!bar_) bar_ = std::make_unique<ProgressBar>(label_, total, quiet_);
        bar_->Update(done);
    }
    void Finish() {
        // A file that fails before its first update has no bar to finish.
        if (bar_) bar_->Finish();
    }

private:
    std::string label_;
    bool quiet_;
    std::unique_ptr<ProgressBar> bar_;
};

// --quiet prints errors only: the exit status tells the verdict.
void Print(const Detection& detection, bool quiet) {
    if (quiet) return;
    std::fputs(DetectReport(detection).c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

Detection DetectFile(const DetectionSettings& settings, const std::string& file, ProgressSink* progress) {
    // An empty reference means the file's own channels are compared with each other.
    return settings.reference.empty()
               ? DetectStereo(file, settings.maxLagMilliseconds, settings.allowTruncated, progress)
               : DetectAgainstReference(settings.reference, file, settings.maxLagMilliseconds, settings.allowTruncated,
                                        progress);
}

std::string DetectReport(const Detection& detection) {
    std::string text =
        detection.file + ": " + detection.description + ", " + std::to_string(detection.frames) + " frames\n";
    if (!detection.reference.empty()) text += "  reference: " + detection.reference + "\n";
    for (const std::string& warning : detection.warnings) text += "  warning: " + warning + "\n";
    for (const Comparison& c : detection.comparisons) {
        const int rate = detection.sampleRate;
        text += Line("  %s against %s, lags within +-%d frames (%g ms):\n", c.subject.c_str(), c.reference.c_str(),
                     c.whole.maxLag, 1000.0 * c.whole.maxLag / rate);
        text += "    whole file:     " + Peak(c.wholeFinding, rate) + "\n";
        text += Line("    loudest %zu x %.0f ms: ", c.loudestBlocks, c.blockMs) + Peak(c.loudestFinding, rate) + "\n";
        if (!c.phase.bands.empty())
            text +=
                Line("    phase by third-octave band at %+.2f frames (loudest stretches; in brackets: not judged): ",
                     c.phase.lag) +
                BandLine(c.phase) + "\n";
        const PolarityFinding& v = c.verdict;
        const std::string verdict = VerdictText(v, c.subject, c.reference);
        // An undecided verdict gives its reason in place of the figures. For the others,
        // `agreeing` and `turned` are fractions printed as percentages, 0.93 as 93%. The detail
        // follows after a semicolon, but is left out when empty or when the verdict is a phase
        // shift.
        if (v.polarity == Polarity::Undecided)
            text += "  verdict: " + verdict + " (" + v.reason + "; confidence " + v.confidence + ")\n";
        else
            text += Line(
                "  verdict: %s (confidence %s: |r| %.3f at %+.3f ms, other sign at most %.3f; %d bands judged, "
                "%.0f%% of the common signal agreeing, %.0f%% turned%s%s)\n",
                verdict.c_str(), v.confidence.c_str(), std::abs(v.best), 1000.0 * v.lag / rate, v.opposite,
                v.judgedBands, 100 * v.agreeing, 100 * v.turned,
                v.detail.empty() || v.polarity == Polarity::PhaseShifted ? "" : "; ",
                v.polarity == Polarity::PhaseShifted ? "" : v.detail.c_str());
    }
    return text;
}

// Joins the verdicts with semicolons into one line, which the batch uses as the file's entry in
// its table.
std::string DetectVerdicts(const Detection& detection) {
    std::string text;
    for (const Comparison& c : detection.comparisons) {
        std::string verdict = VerdictText(c.verdict, c.subject, c.reference);
        // "in polarity" says of what only when there are several comparisons.
        if (detection.comparisons.size() > 1 && c.verdict.polarity != Polarity::Inverted)
            verdict = c.subject + ": " + verdict;
        text += (text.empty() ? "" : "; ") + verdict;
    }
    return text;
}

int DetectExitCode(const Detection& detection) {
    bool inverted = false, shifted = false, undecided = false;
    for (const Comparison& c : detection.comparisons) {
        inverted |= c.verdict.polarity == Polarity::Inverted;
        shifted |= c.verdict.polarity == Polarity::PhaseShifted;
        undecided |= c.verdict.polarity == Polarity::Undecided;
    }
    // One code has to stand for all comparisons: an inversion hides a phase shift, which in turn
    // hides an undecided one. WorseDetectExitCode ranks whole files in the same order, so change
    // the two together.
    return inverted ? kExitInverted : shifted ? kExitPhaseShifted : undecided ? kExitUndecided : kExitOk;
}

int WorseDetectExitCode(int a, int b) {
    // Ranking by name keeps the order independent of the codes' numeric values. A code not listed
    // ranks with kExitOk, and on a tie the first argument is kept, so a running worst changes only
    // for something worse.
    auto rank = [](int code) {
        return code == kExitFailure        ? 4
               : code == kExitInverted     ? 3
               : code == kExitPhaseShifted ? 2
               : code == kExitUndecided    ? 1
                                           : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

int RunDetect(const DetectRequest& request) {
    if (IsDetectBatch(request)) return RunDetectBatch(request);
    // Past the batch test there is at most one name, and the caller must have made sure there is
    // one.
    const std::string& file = request.files[0];
    const std::unique_ptr<SideOutput> plot = PlotPlace(request, {file});
    FileProgress progress(file, request.quiet);
    Detection detection;
    try {
        detection = DetectFile(request.detection, file, &progress);
    } catch (const std::exception& error) {
        // The JSON report holds failures too; the message also goes to stderr as always.
        if (request.json) {  // an interrupted file too: every input has its object
            // The bar is ended before the record is printed, so that the two don't share a
            // terminal line. The exception still goes on to the caller after that.
            progress.Finish();
            std::fputs(JsonLine(FailedReport(file, error.what())).c_str(), stdout);
        }
        throw;
    }
    progress.Finish();
    if (request.json) std::fputs(JsonLine(DetectRecord(detection)).c_str(), stdout);
    else Print(detection, request.quiet);
    std::fflush(stdout);
    if (plot) {
        plot->Write(CorrelationPlotSvg({detection}));
        if (!request.quiet) std::fprintf(request.json ? stderr : stdout, "plot %s\n", request.plot.c_str());
    }
    return DetectExitCode(detection);
}

AutoFlip ChooseAutoFlip(const DetectionSettings& settings, bool quiet, const std::string& input, bool align) {
    const Detection detection = DetectFile(settings, input);
    // Printed before the channel count is tested, so the user sees the report even when the file
    // is then refused.
    Print(detection, quiet);
    AutoFlip choice;
    choice.sampleRate = detection.sampleRate;
    // With a reference there is one comparison per channel, so their number is the channel count.
    // Without one, the two channels were compared with each other.
    choice.channels = detection.reference.empty() ? 2 : detection.comparisons.size();
    if (detection.comparisons.size() > 2)
        throw HostError(input + ": --auto flips mono and stereo files; this one has " +
                        std::to_string(detection.comparisons.size()) + " channels");
    bool undecided = false, shifted = false;
    for (const Comparison& c : detection.comparisons) {
        if (c.verdict.polarity == Polarity::Undecided) undecided = true;
        if (c.verdict.polarity == Polarity::PhaseShifted) shifted = true;
        // Lags are kept for the two clear verdicts alone; a phase-shifted or undecided channel
        // gets no entry. If the phase was measured over some segments, its finer lag is used, say
        // 12.30 frames in place of 12, and the last field tells which of the two it is.
        if (c.verdict.polarity == Polarity::Inverted || c.verdict.polarity == Polarity::InPolarity)
            choice.lags.push_back({c.channel, !detection.reference.empty(), c.verdict.lag,
                                   c.phase.segments ? c.phase.lag : double(c.verdict.lag), c.phase.segments != 0});
        // One inverted channel is enough for a flip, even if the other is undecided. Channel 0 is
        // left and any other right, which holds because more than two comparisons were refused
        // above.
        if (c.verdict.polarity != Polarity::Inverted) continue;
        (c.channel == 0 ? choice.flags.left : choice.flags.right) = true;
        choice.flip = true;
    }
    if (!choice.flip) {
        // Set here alone: when something is to be flipped, exitCode keeps the value AutoFlip
        // starts with.
        choice.exitCode = shifted ? kExitPhaseShifted : undecided ? kExitUndecided : kExitOk;
        // With alignment asked for and a lag other than zero there is still work for the caller,
        // so the "nothing written" message would be untrue and is held back.
        const bool aligns = align && std::any_of(choice.lags.begin(), choice.lags.end(),
                                                 [](const AutoFlip::Lag& lag) { return lag.frames != 0; });
        if (!quiet && !aligns)
            std::printf("%s: %s; nothing written\n", input.c_str(),
                        shifted     ? "phase-shifted, not inverted: a flip would not undo it, so nothing is flipped"
                        : undecided ? "cannot tell, so nothing is flipped"
                                    : "in polarity, nothing to flip");
    }
    return choice;
}

}  // namespace polflip::host
