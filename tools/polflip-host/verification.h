// What happened to each channel, counted while the stream runs: every output sample is
// compared with the exact result expected of the input sample (its negation on a flipped
// channel, itself on the others) before it is written.
#pragma once

#include <cstdint>
#include <cstring>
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

// A running digest of samples in the order they are written, to compare with the written file
// read back: equal digests of equal counts mean equal samples (bit for bit), barring a collision.
class SampleDigest {
public:
    template <typename Sample>
    void Add(const Sample* samples, std::size_t count) {
        static_assert(sizeof(Sample) <= 8);
        uint64_t h = value_;
        for (std::size_t i = 0; i < count; ++i) {
            uint64_t bits = 0;
            std::memcpy(&bits, samples + i, sizeof(Sample));
            h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        value_ = h;
        count_ += count;
    }
    bool operator==(const SampleDigest& other) const { return value_ == other.value_ && count_ == other.count_; }
    bool operator!=(const SampleDigest& other) const { return !(*this == other); }

private:
    uint64_t value_ = 0x243F6A8885A308D3ull;
    uint64_t count_ = 0;
};

// What the written file holds, once read back.
enum class WrittenFile {
    NotRead,   // not looked at (lossy: its samples are not the ones written)
    Same,      // read back as the very samples written
    Differs,   // the encoder or container changed them
    Streamed,  // written to a device, FIFO or standard output: cannot be read back
};

struct Verification {
    std::vector<ChannelCheck> channels;
    SampleFormat format;
    std::string lossyEncoder;  // the encoder the output went through, when lossy (e.g. "Vorbis")
    WrittenFile written = WrittenFile::NotRead;
    std::string outputFormat;  // e.g. "24-bit ALAC CAF"
    bool ok() const;
    // One line per channel, e.g. "left:  flipped, exact negation of the input (48000 samples)".
    std::vector<std::string> Lines() const;
};

// "left", "right" for the first two of a stereo file, "mono", else "channel N".
std::string ChannelName(std::size_t channel, std::size_t channels);

}  // namespace polflip::host
