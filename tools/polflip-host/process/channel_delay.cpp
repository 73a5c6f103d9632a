/*
 * Delays each channel of interleaved frames by its own number of samples, block after block, and
 * can check that an output is its input so delayed. Apply holds samples still to go out in
 * carried_, while Check keeps its own history in kept_ and checked_, so neither depends on the
 * other having run. Both expect consecutive blocks in order, since that state links one call to
 * the next. A delayed channel starts with its sample from fill_, repeated for the length of the
 * delay.
 */
#include "process/channel_delay.h"

#include <algorithm>
#include <cstring>

namespace polflip::host {

// `fill` holds one frame, a sample for each channel. The vector parameters have been moved from,
// so the body reads the members.
ChannelDelay::ChannelDelay(std::vector<uint64_t> delays, std::size_t sampleBytes, std::vector<unsigned char> fill)
    : delays_(std::move(delays)),
      sampleBytes_(sampleBytes),
      fill_(std::move(fill)),
      carried_(delays_.size()),
      kept_(delays_.size()) {
    for (std::size_t c = 0; c < delays_.size(); ++c)
        for (uint64_t i = 0; i < delays_[c]; ++i)
            carried_[c].insert(carried_[c].end(), fill_.begin() + std::ptrdiff_t(c * sampleBytes_),
                               fill_.begin() + std::ptrdiff_t((c + 1) * sampleBytes_));
}

bool ChannelDelay::any() const {
    return std::any_of(delays_.begin(), delays_.end(), [](uint64_t d) { return d != 0; });
}

void ChannelDelay::Apply(const unsigned char* in, unsigned char* out, std::size_t frames) {
    const std::size_t channels = delays_.size(), frameBytes = channels * sampleBytes_;
    // Settles the undelayed channels in one go; `in` and `out` must not overlap.
    std::memcpy(out, in, frames * frameBytes);
    for (std::size_t c = 0; c < channels; ++c) {
        if (!delays_[c]) continue;
        // The channel's line: the samples carried from before, then this block's.
        std::vector<unsigned char> line = carried_[c];
        line.resize(line.size() + frames * sampleBytes_);
        unsigned char* tail = line.data() + carried_[c].size();
        for (std::size_t i = 0; i < frames; ++i)
            std::memcpy(tail + i * sampleBytes_, in + i * frameBytes + c * sampleBytes_, sampleBytes_);
        for (std::size_t i = 0; i < frames; ++i)
            std::memcpy(out + i * frameBytes + c * sampleBytes_, line.data() + i * sampleBytes_, sampleBytes_);
        // The carried length stays the same. With a delay of 3 and a block of 2, the line has 5
        // samples: 2 go out and the last 3 are carried.
        carried_[c].assign(line.end() - std::ptrdiff_t(carried_[c].size()), line.end());
    }
}

void ChannelDelay::Check(const unsigned char* in, const unsigned char* out, std::size_t frames, uint64_t* mismatches) {
    const std::size_t channels = delays_.size(), frameBytes = channels * sampleBytes_;
    for (std::size_t c = 0; c < channels; ++c) {
        const uint64_t delay = delays_[c];
        std::vector<unsigned char>& kept = kept_[c];  // input frames [checked_ - kept/size, checked_)
        const uint64_t keptFrames = kept.size() / sampleBytes_;
        for (std::size_t i = 0; i < frames; ++i) {
            const uint64_t at = checked_ + i;  // the output frame
            const unsigned char* expected = fill_.data() + c * sampleBytes_;
            if (at >= delay) {
                const uint64_t from = at - delay;  // the input frame it must hold
                // With a delay of 3 and checked_ at 4, output frame 4 needs input frame 1, which
                // is kept index 1 - (4 - 3) = 0.
                expected = from >= checked_ ? in + std::size_t(from - checked_) * frameBytes + c * sampleBytes_
                                            : kept.data() + std::size_t(from - (checked_ - keptFrames)) * sampleBytes_;
            }
            if (std::memcmp(out + i * frameBytes + c * sampleBytes_, expected, sampleBytes_) != 0) ++mismatches[c];
        }
        if (!delay) continue;
        for (std::size_t i = 0; i < frames; ++i)
            kept.insert(kept.end(), in + i * frameBytes + c * sampleBytes_,
                        in + i * frameBytes + (c + 1) * sampleBytes_);
        const std::size_t keep = std::size_t(delay) * sampleBytes_;
        if (kept.size() > keep) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(keep));
    }
    checked_ += frames;
}

}  // namespace polflip::host
