// Generated audio files for the host's tests, and their samples read back exactly: floats and
// doubles as bit patterns, integers left-justified as libsndfile reads them, never normalised.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace polflip::test {

struct Audio {
    SF_INFO info{};
    std::vector<uint64_t> samples;  // interleaved: float or double bits, or int32 values
    int bits = 32;                  // significant bits of an integer format
    bool isFloat() const { return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT; }
    bool isDouble() const { return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE; }
};

// Writes `frames` frames: first the values that break careless code (zeros of both signs,
// infinities, NaNs, denormals, the most negative and largest integers), then a tone per channel.
Audio WriteTestAudio(const std::string& path, int format, int channels, int frames, int rate = 48000);

// Reads every sample of a file exactly.
Audio ReadAudio(const std::string& path);

// Samples of channel `c` that are not the expected result: the exact negation where
// flipped[c], else the input itself; integers at the most negative value become the largest.
std::vector<uint64_t> Mismatches(const Audio& in, const Audio& out, const std::vector<bool>& flipped);

// Per channel, the integer samples at the most negative value (0 for float formats).
std::vector<uint64_t> MostNegativeCounts(const Audio& audio);

}  // namespace polflip::test
