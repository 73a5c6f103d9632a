// The `detect` command and the choice that `process --auto` makes from the same analysis.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "plugin/plugin_library.h"
#include "detect/polarity_detect.h"

namespace polflip::host {

// detect's exit codes beside kExitOk (all in polarity), kExitFailure and kExitUsage. A phase
// shift has a code of its own: it is neither something to flip (3) nor a lack of evidence (4),
// but a finding that asks for a look at the signal chain.
constexpr int kExitInverted = 3, kExitUndecided = 4, kExitPhaseShifted = 5;

int RunDetect(const Options& options);

// One file analysed as the options ask: stereo on its own, or the take against --reference.
Detection DetectFile(const Options& options, const std::string& file, ProgressSink* progress = nullptr);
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
};
AutoFlip ChooseAutoFlip(const Options& options, const std::string& input);

}  // namespace polflip::host
