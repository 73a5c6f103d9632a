// polflip-host's output, byte for byte, is the file libsndfile writes from the exactly flipped
// samples through its own typed writes: whatever way the host moves the samples (raw bytes in
// large blocks read ahead and written behind, or typed calls), nothing of the file differs,
// header included. The files are long enough to cross several of the host's blocks and end in a
// partial one.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// The exactly flipped form of `in` (channel c negated where flipped[c]; an integer at the most
// negative value becomes the largest), written by libsndfile as `path`, without a peak chunk.
void WriteExpected(const std::string& path, const Audio& in, const std::vector<bool>& flipped) {
    SF_INFO info = in.info;
    info.frames = 0;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const std::size_t channels = std::size_t(in.info.channels), n = in.samples.size();
    const int32_t largest = int32_t(uint32_t((int64_t{1} << (in.bits - 1)) - 1) << (32 - in.bits));
    if (in.isFloat()) {
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t bits = uint32_t(in.samples[i]) ^ (flipped[i % channels] ? 0x80000000u : 0u);
            std::memcpy(&samples[i], &bits, sizeof bits);
        }
        sf_writef_float(file, samples.data(), sf_count_t(n / channels));
    } else if (in.isDouble()) {
        std::vector<double> samples(n);
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t bits = in.samples[i] ^ (flipped[i % channels] ? uint64_t{1} << 63 : 0u);
            std::memcpy(&samples[i], &bits, sizeof bits);
        }
        sf_writef_double(file, samples.data(), sf_count_t(n / channels));
    } else {
        std::vector<int32_t> samples(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int32_t v = int32_t(uint32_t(in.samples[i]));
            samples[i] = !flipped[i % channels] ? v : v < -largest ? largest : int32_t(0u - uint32_t(v));
        }
        sf_writef_int(file, samples.data(), sf_count_t(n / channels));
    }
    ASSERT_EQ(sf_close(file), 0);
}

struct IdentityCase {
    const char* name;
    const char* extension;
    int format;
    int channels;
    int frames;
    bool left, right;
};

// The host's blocks hold about 1 MiB of frames: each case spans two or more.
const IdentityCase kCases[] = {
    {"float_stereo_both", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 400001, true, true},
    {"float_stereo_right", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 300007, false, true},
    {"float_aiff_big_endian", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 200003, true, true},
    {"pcm16_mono", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 600001, true, false},
    {"pcm24_stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 400003, true, true},
    {"pcm24_aiff_big_endian", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 200001, false, true},
    {"pcm32_stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 300001, true, true},
    {"pcm24_w64", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, 200001, true, true},
    {"double_stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 150001, true, true},
    {"flac16_stereo", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 300001, true, true},
    {"flac24_mono", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 300001, true, false},
    {"flac16_right_many_ranges", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 700001, false, true},
};

class ProcessIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ProcessIdentity, TheOutputIsTheFileOfTheExactlyFlippedSamples) {
    const IdentityCase& c = GetParam();
    ScratchFolder folder;
    const std::string in = std::string("in.") + c.extension, out = std::string("out.") + c.extension;
    const Audio audio = WriteTestAudio(folder / in, c.format, c.channels, c.frames);
    std::vector<std::string> args = {"process", "--quiet"};
    if (c.left) args.push_back("--left");
    if (c.right) args.push_back("--right");
    args.insert(args.end(), {in, out});
    const HostRun run = RunHost(folder.path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<bool> flipped = {c.left};
    if (c.channels == 2) flipped.push_back(c.right);
    WriteExpected(folder / "expected", audio, flipped);
    const std::string got = ReadText(folder / out), expected = ReadText(folder / "expected");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the output differs from libsndfile's file of the flipped samples";
}

INSTANTIATE_TEST_SUITE_P(Formats, ProcessIdentity, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A float file with a peak chunk keeps one, and its peaks are the input's (a flip keeps every
// magnitude): the chunk is measured from the samples written, so it shows a writer that lost them.
TEST(ProcessIdentityPeaks, AFloatFileWithAPeakChunkKeepsItsPeaks) {
    ScratchFolder folder;
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(2 * 300001);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float((i % 2 ? 0.25 : 0.5) * std::sin(0.001 * double(i)));
    samples[2 * 200000 + 1] = -0.75f;  // the right channel's peak, in the second block
    sf_writef_float(file, samples.data(), 300001);
    ASSERT_EQ(sf_close(file), 0);
    const HostRun run = RunHost(folder.path(), {"process", "--quiet", "--left", "--right", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto peaks = [&](const std::string& name) {
        SF_INFO read{};
        SNDFILE* f = sf_open((folder / name).c_str(), SFM_READ, &read);
        std::vector<double> p(2, -1.0);
        EXPECT_NE(f, nullptr);
        if (!f) return p;
        EXPECT_EQ(sf_command(f, SFC_GET_MAX_ALL_CHANNELS, p.data(), int(p.size() * sizeof(double))), SF_TRUE) << name;
        sf_close(f);
        return p;
    };
    const std::vector<double> before = peaks("in.wav"), after = peaks("out.wav");
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[1], 0.75);
    EXPECT_EQ(Mismatches(ReadAudio(folder / "in.wav"), ReadAudio(folder / "out.wav"), {true, true}),
              (std::vector<uint64_t>{0, 0}));
}

}  // namespace
}  // namespace polflip::test
