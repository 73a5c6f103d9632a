// `detect` on files: the right channel of a stereo file against its left, or each channel of a
// take against a reference recording, read in blocks and correlated as they stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/correlation.h"
#include "cli/progress_bar.h"
#include "detect/polarity_verdict.h"

namespace polflip::host {

// One signal compared with its reference.
struct Comparison {
    std::string subject;      // "right channel", "left channel", "channel" (a mono take)
    std::string reference;    // "left", "the reference"
    std::size_t channel = 0;  // the channel of the file that a flip would change
    Correlation whole, loudest;
    std::size_t loudestBlocks = 0;
    double blockMs = 0;  // the length of one stretch
    PolarityFinding wholeFinding, loudestFinding, verdict;
    PhaseAcross phase;  // per octave band, where the peak decided a polarity
};

struct Detection {
    std::string file;
    std::string description;  // "48000 Hz, 2 channels, 32-bit float WAV"
    std::string reference;    // the reference file, empty for a stereo file on its own
    int sampleRate = 0;
    uint64_t frames = 0;
    std::vector<Comparison> comparisons;
    std::vector<std::string> warnings;  // "take.wav: cut short ...; analysed as far as it goes"
};

// `progress`, when given, hears the frames of the file (the take) read so far.

// The right channel of a stereo file against its left. Throws HostError (exit 1) for a file of
// another channel count and on read errors.
// With `allowTruncated`, a file cut short before its declared samples is analysed as far as it
// goes, with a warning; otherwise it fails (HostError), advising --allow-truncated.
Detection DetectStereo(const std::string& path, double maxLagMs, bool allowTruncated, ProgressSink* progress = nullptr);

// Each channel of `take` against `reference` (its channels mixed to one when it has several).
// The two must have one sample rate; their lengths may differ (the shorter counts as silent after
// its end).
Detection DetectAgainstReference(const std::string& reference, const std::string& take, double maxLagMs,
                                 bool allowTruncated, ProgressSink* progress = nullptr);

}  // namespace polflip::host
