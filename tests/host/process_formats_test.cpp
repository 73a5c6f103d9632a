// polflip-host process on generated files of each sample format and channel count: the output
// keeps the format, and every sample is the exact negation or the exact copy of its input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

struct FormatCase {
    const char* name;
    int format;
    int channels;
    int frames;
    bool left, right;
    const char* note;  // what the host must say about the file, or null
};

// Frames above 65536 cross the host's blocks; 4097 crosses the plug-in's sub-requests.
const FormatCase kCases[] = {
    {"float_stereo_left", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 4097, true, false, nullptr},
    {"float_stereo_right", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1000, false, true, nullptr},
    {"float_mono_left", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 3000, true, false, nullptr},
    {"float_mono_right_only", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 3000, false, true, "only the left flag"},
    {"float_three_channels", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 2000, true, true, "3 channels"},
    {"float_empty", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0, true, true, nullptr},
    {"float_aiff_big_endian", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 5000, true, true, nullptr},
    {"pcm16_stereo_both", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 5000, true, true, nullptr},
    {"pcm16_mono_left", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 5000, true, false, nullptr},
    {"pcm24_stereo_left", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 5000, true, false, nullptr},
    {"pcm24_long_both", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 3 * 48000, true, true, nullptr},
    {"pcm24_three_channels", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, 2000, true, false, "3 channels"},
    {"pcm24_empty", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 0, true, false, nullptr},
    {"pcm32_stereo_both", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 5000, true, true, nullptr},
    {"pcm32_stereo_right", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 70000, false, true, nullptr},
    {"pcm_u8_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 2000, true, false, nullptr},
    {"double_stereo_left", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 5000, true, false, nullptr},
    // Big-endian integers, and sample counts that leave a tail after groups of four.
    {"pcm16_aiff_mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 4099, true, false, nullptr},
    {"pcm24_aiff_stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 5003, true, true, nullptr},
    {"pcm32_aiff_stereo_left", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2, 3001, true, false, nullptr},
    {"pcm24_w64_mono", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 1, 70001, true, false, nullptr},
    {"pcm24_caf_stereo_right", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 2, 2001, false, true, nullptr},
    {"flac16_stereo_left", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 5000, true, false, nullptr},
    {"flac24_mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 5000, true, false, nullptr},
};

class ProcessFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ProcessFormats, OutputIsTheExactNegationOrCopyOfEachChannel) {
    const FormatCase& c = GetParam();
    ScratchFolder folder;
    const Audio in = WriteTestAudio(folder / "in", c.format, c.channels, c.frames);
    std::vector<std::string> args{"process", "in", "out"};
    // The cases with a note change nothing, which is an error unless asked for.
    if (c.note) args.push_back("--allow-unchanged");
    if (c.left) args.push_back("--left");
    if (c.right) args.push_back("--right");
    const HostRun run = RunHost(folder.path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio out = ReadAudio(folder / "out");
    EXPECT_EQ(out.info.format, in.info.format) << "container and sample format kept";
    EXPECT_EQ(out.info.samplerate, in.info.samplerate);
    EXPECT_EQ(out.info.channels, in.info.channels);
    ASSERT_EQ(out.info.frames, c.frames);
    std::vector<bool> flipped(std::size_t(c.channels), false);
    if (c.channels <= 2) flipped[0] = c.left;
    if (c.channels == 2) flipped[1] = c.right;
    const std::vector<uint64_t> mismatches = Mismatches(in, out, flipped);
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(mismatches[std::size_t(ch)], 0u) << "channel " << ch;

    // One verification line per channel, saying what happened, and how many most negative
    // integers had no exact twin.
    const std::vector<uint64_t> mostNegative = MostNegativeCounts(in);
    for (std::size_t ch = 0; ch < flipped.size(); ++ch) {
        std::string line = flipped[ch] ? "flipped, exact negation" : "not flipped, exact copy";
        line += " of the input (" + std::to_string(c.frames) + " samples)";
        if (flipped[ch] && mostNegative[ch]) line += "; " + std::to_string(mostNegative[ch]) + " at the most negative";
        else line += "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    }
    if (c.note) {
        EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
    }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in", "out"})) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Host, ProcessFormats, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A file cut short in the middle of a frame is refused; with --allow-truncated the whole frames
// before the cut come out exact (libsndfile counts them when it opens the file), with a warning.
TEST(ProcessFormatsCut, WholeFramesBeforeTheCutAreExact) {
    for (int format :
         {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_FLOAT}) {
        ScratchFolder folder;
        Audio in = WriteTestAudio(folder / "in.wav", format, 2, 1000);
        const std::string bytes = ReadText(folder / "in.wav");
        WriteText(folder / "in.wav", bytes.substr(0, bytes.size() - 2));
        EXPECT_EQ(RunHost(folder.path(), {"process", "--left", "in.wav", "out.wav"}).exitCode, 1);
        const HostRun quiet =
            RunHost(folder.path(), {"process", "-q", "--allow-truncated", "--left", "in.wav", "out.wav"});
        ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << "-q prints errors only";
        const HostRun run =
            RunHost(folder.path(), {"process", "-y", "--allow-truncated", "--left", "in.wav", "out.wav"});
        EXPECT_TRUE(Contains(run.err, "warning: the file is cut short")) << run.err;
        EXPECT_NE(run.out.find("999 frames"), std::string::npos) << run.out;
        in.samples.resize(999 * 2);
        const std::vector<uint64_t> mismatches = Mismatches(in, ReadAudio(folder / "out.wav"), {true, false});
        EXPECT_EQ(mismatches, (std::vector<uint64_t>{0, 0})) << std::hex << format;
    }
}

// ffmpeg's volume=-1 is an independent oracle for float files: it must agree bit for bit on
// every sample but NaNs (whose sign and payload it need not keep).
TEST(ProcessOracle, FloatFilesAgreeWithFfmpegVolumeMinusOne) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (int channels : {1, 2}) {
        ScratchFolder folder;
        const Audio in = WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 20000);
        const HostRun run = RunHost(folder.path(), {"process", "--left", "--right", "in.wav", "out.wav"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string ffmpeg =
            "cd '" + folder.path() + "' && ffmpeg -v error -nostdin -i in.wav -af volume=-1 -c:a pcm_f32le oracle.wav";
        ASSERT_EQ(std::system(ffmpeg.c_str()), 0);
        const Audio ours = ReadAudio(folder / "out.wav"), oracle = ReadAudio(folder / "oracle.wav");
        ASSERT_EQ(ours.samples.size(), oracle.samples.size());
        std::size_t compared = 0, differing = 0;
        for (std::size_t n = 0; n < ours.samples.size(); ++n) {
            const uint32_t inBits = uint32_t(in.samples[n]);
            if ((inBits & 0x7F800000u) == 0x7F800000u && (inBits & 0x007FFFFFu)) continue;  // NaN
            ++compared;
            differing += ours.samples[n] != oracle.samples[n];
        }
        EXPECT_GT(compared, 19000u);
        EXPECT_EQ(differing, 0u) << channels << " channel(s)";
    }
}

// The most negative 16-bit value spread over a file of several blocks, each block checked in
// parts at once: every one is found and counted, and the output is exact otherwise.
TEST(ProcessFormatsLong, MostNegativeSamplesAreCountedWhereverTheyAre) {
    ScratchFolder folder;
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int frames = 700001;
    std::vector<short> samples(std::size_t(frames) * 2);
    uint64_t left = 0, right = 0;
    for (int i = 0; i < frames; ++i) {
        const bool l = i % 9973 == 0, r = i % 7919 == 7918;
        samples[std::size_t(i) * 2] = l ? -32768 : short(i % 20000 - 10000);
        samples[std::size_t(i) * 2 + 1] = r ? -32768 : short(10000 - i % 20000);
        left += l, right += r;
    }
    SNDFILE* file = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);
    const Audio in = ReadAudio(folder / "in.wav");
    ASSERT_EQ(MostNegativeCounts(in), (std::vector<uint64_t>{left, right}));

    const HostRun run = RunHost(folder.path(), {"process", "--left", "--right", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (uint64_t count : {left, right}) {
        const std::string line = "flipped, exact negation of the input (" + std::to_string(frames) + " samples); " +
                                 std::to_string(count) + " at the most negative";
        EXPECT_TRUE(Contains(run.out, line)) << line << " in\n" << run.out;
    }
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.wav"), {true, true}), (std::vector<uint64_t>{0, 0}));
}

}  // namespace
}  // namespace polflip::test
