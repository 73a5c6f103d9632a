/*
 * Runs the polarity analysis on files, prints each result and reduces it to an exit code or to a
 * choice of channels to flip. RunDetect takes a list of files, carries on past a failed one where
 * it can, and keeps the detections only when a plot is wanted. ChooseAutoFlip sends one input
 * through the same Detect and Print, so what it flips matches the printed verdicts.
 */
#include "detect_command.h"

#include <cstdio>
#include <cstdlib>

#include "correlation_plot.h"
#include "host_error.h"
#include "polarity_detect.h"

namespace polflip::host {

namespace {

Detection Detect(const Options& options, const std::string& file) {
    return options.reference.empty() ? DetectStereo(file, options.maxLagMilliseconds)
                                     : DetectAgainstReference(options.reference, file, options.maxLagMilliseconds);
}

// `rate` must not be 0, as the lag is divided by it: -24 frames at 48000 Hz print as -0.500 ms.
// Text beyond the buffer would be cut, not overrun.
std::string Peak(const PolarityFinding& finding, int rate) {
    char text[160];
    std::snprintf(text, sizeof text, "r %+.3f at lag %+d frames (%+.3f ms), r at lag 0 %+.3f, other sign at most %.3f",
                  finding.best, finding.lag, 1000.0 * finding.lag / rate, finding.atZero, finding.opposite);
    return text;
}

void Print(const Detection& detection) {
    std::printf("%s: %s, %llu frames\n", detection.file.c_str(), detection.description.c_str(),
                static_cast<unsigned long long>(detection.frames));
    if (!detection.reference.empty()) std::printf("  reference: %s\n", detection.reference.c_str());
    for (const Comparison& c : detection.comparisons) {
        const int rate = detection.sampleRate;
        std::printf("  %s against %s, lags within +-%d frames (%g ms):\n", c.subject.c_str(), c.reference.c_str(),
                    c.whole.maxLag, 1000.0 * c.whole.maxLag / rate);
        std::printf("    whole file:     %s\n", Peak(c.wholeFinding, rate).c_str());
        std::printf("    loudest %zu x %.0f ms: %s\n", c.loudestBlocks, c.blockMs, Peak(c.loudestFinding, rate).c_str());
        const PolarityFinding& v = c.verdict;
        const std::string text = VerdictText(v.polarity, c.subject, c.reference);
        // An undecided verdict prints its reason in place of the peak figures, which already stand
        // in the lines above.
        if (v.polarity == Polarity::Undecided)
            std::printf("  verdict: %s (%s; confidence %s)\n", text.c_str(), v.reason.c_str(), v.confidence.c_str());
        else
            std::printf("  verdict: %s (confidence %s: |r| %.3f at %+.3f ms, other sign at most %.3f)\n", text.c_str(),
                        v.confidence.c_str(), std::abs(v.best), 1000.0 * v.lag / rate, v.opposite);
    }
    // Flushing here keeps this report ahead of any error that RunDetect writes to stderr for a
    // later file, even when stdout is a pipe.
    std::fflush(stdout);
}

// 3 when something is inverted, else 4 when something is undecided, else 0.
int ExitCodeOf(const Detection& detection) {
    bool inverted = false, undecided = false;
    for (const Comparison& c : detection.comparisons) {
        inverted |= c.verdict.polarity == Polarity::Inverted;
        undecided |= c.verdict.polarity == Polarity::Undecided;
    }
    // An inverted channel beside an undecided one gives 3: the certain result wins.
    return inverted ? kExitInverted : undecided ? kExitUndecided : kExitOk;
}

// Of several files' codes, the one a script must see first: failure, inverted, undecided.
int Worse(int a, int b) {
    // The codes are not in order of severity (inverted is 3, undecided 4), so they are ranked
    // first: Worse(4, 3) is 3. On equal ranks `a` stays.
    auto rank = [](int code) { return code == kExitFailure ? 3 : code == kExitInverted ? 2 : code == kExitUndecided ? 1 : 0; };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace

int RunDetect(const Options& options) {
    int exitCode = kExitOk;
    std::vector<Detection> detections;
    for (const std::string& file : options.files) {
        try {
            Detection detection = Detect(options, file);
            Print(detection);
            exitCode = Worse(exitCode, ExitCodeOf(detection));
            // The move comes last because it empties `detection`, which Print and ExitCodeOf still
            // read.
            if (!options.plot.empty()) detections.push_back(std::move(detection));
        } catch (const HostError& error) {
            // One file's failure is reported and the others still analysed.
            if (error.exitCode() == kExitUsage || options.files.size() == 1) throw;
            std::fprintf(stderr, "polflip-host: %s\n", error.what());
            exitCode = Worse(exitCode, kExitFailure);
        }
    }
    // The plot holds just the files that were analysed; when every one failed there is nothing to
    // draw and none is written.
    if (!options.plot.empty() && !detections.empty()) {
        WriteCorrelationPlot(options.plot, detections);
        std::printf("plot %s\n", options.plot.c_str());
    }
    return exitCode;
}

AutoFlip ChooseAutoFlip(const Options& options, const std::string& input) {
    const Detection detection = Detect(options, input);
    Print(detection);
    AutoFlip choice;
    // The choice has flags for left and right only, so a third comparison could not be expressed.
    // The report is already printed when this throws.
    if (detection.comparisons.size() > 2)
        throw HostError(input + ": --auto flips mono and stereo files; this one has " +
                        std::to_string(detection.comparisons.size()) + " channels");
    bool undecided = false;
    for (const Comparison& c : detection.comparisons) {
        if (c.verdict.polarity == Polarity::Undecided) undecided = true;
        // Each comparison is taken on its own: with one inverted and one undecided, the inverted
        // channel is flipped, the other left alone, and `exitCode` keeps its 0. The undecided code
        // is used only when nothing is flipped.
        if (c.verdict.polarity != Polarity::Inverted) continue;
        (c.channel == 0 ? choice.flags.left : choice.flags.right) = true;
        choice.flip = true;
    }
    if (!choice.flip) {
        choice.exitCode = undecided ? kExitUndecided : kExitOk;
        std::printf("%s: %s; nothing written\n", input.c_str(),
                    undecided ? "not enough common signal to tell, so nothing is flipped" : "in polarity, nothing to flip");
    }
    return choice;
}

}  // namespace polflip::host
