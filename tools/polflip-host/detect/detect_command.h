// The `detect` command and the choice that `process --auto` makes from the same analysis.
#pragma once

#include <string>
#include <vector>

#include "detect/polarity_detect.h"
#include "files/output_file.h"
#include "plugin/plugin_library.h"

namespace polflip::host {

// detect's exit codes beside kExitOk (all in polarity), kExitFailure and kExitUsage. A phase
// shift has a code of its own: it is neither something to flip (3) nor a lack of evidence (4),
// but a finding that asks for a look at the signal chain.
constexpr int kExitInverted = 3, kExitUndecided = 4, kExitPhaseShifted = 5;

// What one file is compared with: its right channel with its left, or each of its channels with
// a reference recording; detect and process --auto take it.
struct DetectionSettings {
    std::string reference;             // empty: the right channel against the left
    double maxLagMilliseconds = 10.0;  // the window of lags searched, each way
    bool allowTruncated = false;       // a file cut short is analysed as far as it goes (a warning)
};

// detect's command line.
struct DetectRequest {
    DetectionSettings detection;
    std::string plot;                          // the SVG of the correlations, when not empty
    Overwrite plotOverwrite = Overwrite::Ask;  // what happens to an existing plot
    bool recursive = false;                    // folders given: their subfolders too
    unsigned jobs = 0;                         // files at once; 0: the machine's cores
    bool quiet = false;
    bool json = false;  // one JSON object per file on stdout (JSON Lines) in place of the text
    std::vector<std::string> files;
};

int RunDetect(const DetectRequest& request);

// One file analysed as `settings` ask: stereo on its own, or the take against the reference.
Detection DetectFile(const DetectionSettings& settings, const std::string& file, ProgressSink* progress = nullptr);
// What detect prints of one file, whole lines.
std::string DetectReport(const Detection& detection);
// Every comparison's verdict on one line, for a summary table.
std::string DetectVerdicts(const Detection& detection);
// 3 when something is inverted, else 5 when something is phase-shifted, else 4 when something
// is undecided, else 0.
int DetectExitCode(const Detection& detection);
// Of several files' codes, the one a script must see first: failure, inverted, phase-shifted,
// undecided.
int WorseDetectExitCode(int a, int b);

// What process --auto flips in `input`, found as detect finds it and printed as detect prints
// it. `flip` false: nothing to flip, and `exitCode` says why (in polarity, phase-shifted or
// undecided).
struct AutoFlip {
    bool flip = false;
    Flags flags;
    int exitCode = 0;
    // Each decided comparison's lag: frames `channel` lags its reference (negative: leads), to a
    // fraction when the bands measured it (`measured`).
    struct Lag {
        std::size_t channel = 0;
        bool againstReference = false;  // the reference is another file, not the left channel
        int frames = 0;
        double exact = 0;
        bool measured = false;
    };
    std::vector<Lag> lags;
    int sampleRate = 0;
    std::size_t channels = 0;  // of the file
};
// `quiet`: the analysis is not printed. `align`: a lag found is applied too, so that "nothing
// written" is not said of a file whose only change is a delay.
AutoFlip ChooseAutoFlip(const DetectionSettings& settings, bool quiet, const std::string& input, bool align = false);

}  // namespace polflip::host
