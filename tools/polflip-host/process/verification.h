// What happened to each channel, counted while the stream runs: every output sample is
// compared with the exact result expected of the input sample (its negation on a flipped
// channel, itself on the others) before it is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/channel_name.h"
#include "audio/sample_format.h"

namespace polflip::host {

struct ChannelCheck {
    bool flipped = false;  // what the instance's flags ask for this channel
    uint64_t delay = 0;    // frames the channel is delayed by before the plug-in (zeros move in)
    uint64_t samples = 0;
    uint64_t mismatches = 0;  // samples that are not the expected result
    uint64_t raised = 0;      // most negative integers that became the largest positive one
};

// A running digest of samples in the order they are written, to compare with the written file
// read back: equal digests of equal counts mean equal samples (bit for bit), barring a collision.
class SampleDigest {
public:
    // Four independent lanes, sample n into lane n % 4 whatever the block sizes, so that the
    // multiplications overlap: the digest costs about what reading the file costs.
    template <typename Sample>
    void Add(const Sample* samples, std::size_t count) {
        static_assert(sizeof(Sample) <= 8);
        std::size_t i = 0;
        for (; i < count && (count_ + i) % 4; ++i) Mix(lanes_[(count_ + i) % 4], Bits(samples[i]));
        for (; i + 4 <= count; i += 4) {
            Mix(lanes_[0], Bits(samples[i]));
            Mix(lanes_[1], Bits(samples[i + 1]));
            Mix(lanes_[2], Bits(samples[i + 2]));
            Mix(lanes_[3], Bits(samples[i + 3]));
        }
        for (; i < count; ++i) Mix(lanes_[(count_ + i) % 4], Bits(samples[i]));
        count_ += count;
    }
    bool operator==(const SampleDigest& other) const {
        return count_ == other.count_ && std::memcmp(lanes_, other.lanes_, sizeof lanes_) == 0;
    }
    bool operator!=(const SampleDigest& other) const { return !(*this == other); }

private:
    template <typename Sample>
    static uint64_t Bits(Sample sample) {
        uint64_t bits = 0;
        std::memcpy(&bits, &sample, sizeof sample);
        return bits;
    }
    static void Mix(uint64_t& lane, uint64_t bits) {
        lane = (lane ^ bits) * 0x9E3779B97F4A7C15ull;
        lane ^= lane >> 29;
    }
    uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    uint64_t count_ = 0;
};

// What the written file holds, once looked at again.
enum class WrittenFile {
    NotRead,        // not looked at (lossy: its samples are not the ones written)
    Same,           // coded samples, read back as the very samples written
    Differs,        // the encoder or container changed them
    HeaderAgrees,   // plain samples: not read back; the header says what was written
    HeaderDiffers,  // plain samples: the header says otherwise (see headerProblem)
    Streamed,       // written to a device, FIFO or standard output: cannot be read back
};

struct Verification {
    std::vector<ChannelCheck> channels;
    SampleFormat format;
    std::string lossyEncoder;  // the encoder the output went through, when lossy (e.g. "Vorbis")
    WrittenFile written = WrittenFile::NotRead;
    std::string outputFormat;   // e.g. "24-bit ALAC CAF"
    std::string headerProblem;  // what the written header says otherwise, when HeaderDiffers
    bool ok() const;
    // Why an output that is not ok was not written, e.g. "the written file does not read back ...".
    const char* FailureText() const;
    // One line per channel, e.g. "left:  flipped, exact negation of the input (48000 samples)",
    // then one on what the written file holds, unless it was not looked at (NotRead).
    std::vector<std::string> Lines() const;
};

}  // namespace polflip::host
