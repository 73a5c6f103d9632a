// The `detect` command and the choice that `process --auto` makes from the same analysis.
#pragma once

#include <string>

#include "command_line.h"
#include "plugin_library.h"

namespace polflip::host {

// detect's exit codes beside kExitOk (all in polarity), kExitFailure and kExitUsage.
constexpr int kExitInverted = 3, kExitUndecided = 4;

int RunDetect(const Options& options);

// What process --auto flips in `input`, found as detect finds it and printed as detect prints
// it. `flip` false: nothing to flip, and `exitCode` says why (in polarity or undecided).
struct AutoFlip {
    bool flip = false;
    Flags flags;
    int exitCode = 0;
};
AutoFlip ChooseAutoFlip(const Options& options, const std::string& input);

}  // namespace polflip::host
