// What happened to each channel, counted while the stream runs: every output sample is
// compared with the exact result expected of the input sample (its negation on a flipped
// channel, itself on the others) before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_format.h"

namespace polflip::host {

struct ChannelCheck {
    bool flipped = false;       // what the instance's flags ask for this channel
    uint64_t samples = 0;
    uint64_t mismatches = 0;    // samples that are not the expected result
    uint64_t raised = 0;        // most negative integers that became the largest positive one
};

struct Verification {
    std::vector<ChannelCheck> channels;
    SampleFormat format;
    bool ok() const;
    // One line per channel, e.g. "left:  flipped, exact negation of the input (48000 samples)".
    std::vector<std::string> Lines() const;
};

// "left", "right" for the first two of a stereo file, "mono", else "channel N".
std::string ChannelName(std::size_t channel, std::size_t channels);

}  // namespace polflip::host
