// 32-bit float WAV files with the samples' bit patterns written and read as they are, through
// libsndfile's raw calls: no conversion that could touch a NaN's payload or a denormal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace polflip::test {

struct FloatAudio {
    int channels = 0;
    int rate = 48000;
    std::vector<std::uint32_t> bits;  // interleaved
};

void WriteFloatWav(const std::string& path, const FloatAudio& audio);

// Fails the test and returns no samples unless the file is 32-bit float.
FloatAudio ReadFloatWav(const std::string& path);

}  // namespace polflip::test
