// Whole-frame delays of some channels of interleaved frames, applied to the input's bytes
// before the plug-in sees them: a sample moves and is not changed, the frames that move in at
// the start are silence (`fill`: zeros, or -0.0 on a float channel the plug-in then negates, so
// that the output holds +0.0), the stream keeps its length. A second, separate pass counts the samples of a delayed
// block that are not the input sample `delay` frames earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace polflip::host {

class ChannelDelay {
public:
    // `delays[c]` frames for channel c (0: left as it is) of frames of `channels` samples of
    // `sampleBytes` bytes each; `fill`: one frame, the sample that moves in on each channel.
    ChannelDelay(std::vector<uint64_t> delays, std::size_t sampleBytes, std::vector<unsigned char> fill);

    bool any() const;
    // Writes `frames` frames of `in`, delayed, to `out` (of the same size).
    void Apply(const unsigned char* in, unsigned char* out, std::size_t frames);
    // Compares `out` (the delayed block made from `in`) with the input as this pass keeps it;
    // adds each channel's mismatches to mismatches[c].
    void Check(const unsigned char* in, const unsigned char* out, std::size_t frames, uint64_t* mismatches);

private:
    std::vector<uint64_t> delays_;
    std::size_t sampleBytes_;
    std::vector<unsigned char> fill_;
    std::vector<std::vector<unsigned char>> carried_;  // per channel: the last delays_[c] samples applied
    std::vector<std::vector<unsigned char>> kept_;     // per channel: the input's whole history the check needs
    uint64_t checked_ = 0;                             // frames checked so far
};

}  // namespace polflip::host
