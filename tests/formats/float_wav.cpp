/*
 * Samples cross between vector and file as untouched bytes, and problems are reported as test
 * failures, not returned as errors. Writing takes channels and rate from the struct; reading fills
 * them from the file's header, then sizes the vector to match.
 */
#include "float_wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>

namespace polflip::test {

void WriteFloatWav(const std::string& path, const FloatAudio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal failure returns from this function only; the caller carries on.
    ASSERT_TRUE(file) << path << ": " << sf_strerror(nullptr);
    static_assert(std::endian::native == std::endian::little, "raw bytes are the file's little-endian floats");
    const sf_count_t bytes = sf_count_t(audio.bits.size() * sizeof audio.bits[0]);
    EXPECT_EQ(sf_write_raw(file, audio.bits.data(), bytes), bytes);
    sf_close(file);
}

FloatAudio ReadFloatWav(const std::string& path) {
    FloatAudio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return audio;
    }
    // Only an explicit big-endian flag is refused, so a file reporting default order passes.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT || (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG) {
        ADD_FAILURE() << path << " is not little-endian 32-bit float (format 0x" << std::hex << info.format << ")";
    } else {
        audio.channels = info.channels;
        audio.rate = info.samplerate;
        // A frame holds one sample per channel: 10007 stereo frames give 20014 words, 80056 bytes.
        audio.bits.resize(std::size_t(info.frames) * std::size_t(info.channels));
        const sf_count_t bytes = sf_count_t(audio.bits.size() * sizeof audio.bits[0]);
        EXPECT_EQ(sf_read_raw(file, audio.bits.data(), bytes), bytes);
    }
    sf_close(file);
    return audio;
}

}  // namespace polflip::test
