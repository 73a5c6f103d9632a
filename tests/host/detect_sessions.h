// A set of two-channel cases that look like real sessions, for the polarity verdict: close and
// room microphones in simulated rooms, the top and bottom of a snare, DI and amp, filtered and
// exact scaled copies of tonal and percussive material, real stereo drum recordings, and true
// phase turns (all-pass, 90-degree shift, a comb of two equal copies). The material is speech
// from espeak-ng, drum kits from the hydrogen-drumkits package, and tones made here.
#pragma once

#include <string>
#include <vector>

#include "detect/polarity_verdict.h"

namespace polflip::test {

struct SessionCase {
    std::string name;
    std::vector<float> reference, other;  // left and right, or close and far microphone
    int rate = 0;
    // The right answer. "Cannot tell" is a miss, not a wrong verdict, where `mayBeUndecided`:
    // for a true turn, for a polarity that is not an exact or filtered inversion (a room, an
    // amp, a snare's bottom, a real stereo pair, a filtered copy in polarity).
    host::Polarity expected = host::Polarity::InPolarity;
    bool mayBeUndecided = false;
    int lagLow = 0, lagHigh = 0;  // frames: where the lag must fall for a polarity
    double maxLagMs = 10;         // the window a user would give (--max-lag-ms)
};

// Every case; `missing` names the material that could not be read (empty when all was there).
std::vector<SessionCase> SessionCases(std::string& missing);

// Whether a case belongs to the held-back part, never looked at while the thresholds were set:
// by a hash of its name, fixed before any result was seen.
bool HeldBack(const std::string& name);

}  // namespace polflip::test
