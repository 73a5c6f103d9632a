// polflip-host on plain PCM and float files long enough to go as a copy of their data region
// (each thread reading, flipping, checking and writing chunks of its own): the output is byte
// for byte the file the host writes with its reading and writing threads (POLFLIP_PIPELINE=1),
// and ffmpeg, which shares nothing with either, decodes it to the exact flip of the input, in
// every container. A file cut short is still refused, and a write that fails or a Ctrl-C
// half-way leaves the target as it was and is reported as what it is.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

struct RegionCase {
    const char* name;
    const char* extension;
    int format;
    int channels;
    int frames;  // more than a 1 MiB block of them, and not a whole number of blocks
    bool left, right;
};

const RegionCase kCases[] = {
    {"wav_float_stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 400003, true, true},
    {"wav_float_mono_left", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 700001, true, false},
    {"wav_double_stereo_right", "wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 200001, false, true},
    {"wav_pcm16_stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 600007, true, true},
    {"wav_pcm24_mono_pad_byte", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1000001, true, false},
    {"wavex_pcm32_stereo_right", "wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, 300001, false, true},
    {"rf64_float_stereo", "rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, 300007, true, true},
    {"w64_pcm24_stereo", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, 400001, true, true},
    {"aiff_pcm16_mono", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1100001, true, false},
    {"aiff_pcm24_stereo", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 400003, true, true},
    {"aifc_float_stereo", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 300001, true, true},
    {"caf_pcm24_stereo_left", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 2, 400001, true, false},
    {"caf_float_little_endian", "caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE, 2, 300001, true, true},
    {"au_pcm32_stereo", "au", SF_FORMAT_AU | SF_FORMAT_PCM_32, 2, 300001, true, true},
    {"au_double_mono", "au", SF_FORMAT_AU | SF_FORMAT_DOUBLE, 1, 300001, true, false},
    // 8-bit samples keep the threads in line; the two ways still agree.
    {"wav_pcm_u8_mono", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1500001, true, false},
};

// The samples of `path` as ffmpeg decodes them: integers as 32-bit (left-justified), floats
// and doubles as their bits.
std::vector<uint64_t> DecodeWithFfmpeg(const ScratchFolder& folder, const std::string& name, int width) {
    const char* raw = width == 64 ? "f64le" : width == 0 ? "f32le" : "s32le";
    const std::string command = "cd '" + folder.path() + "' && ffmpeg -v error -nostdin -y -i " + name + " -f " + raw +
                                " -c:a pcm_" + raw + " " + name + ".raw";
    if (std::system(command.c_str()) != 0) return {};
    const std::string bytes = ReadText(folder / (name + ".raw"));
    const std::size_t size = width == 64 ? 8 : 4;
    std::vector<uint64_t> samples(bytes.size() / size);
    for (std::size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], bytes.data() + i * size, size);
    return samples;
}

// A file's bytes with the time in its PEAK chunk (the second at which the file was written)
// cleared, so that two runs a second apart compare equal.
std::string WithoutPeakTime(std::string bytes) {
    const std::size_t peak = bytes.find("PEAK");
    // The chunk's id and size, then its version and the time, 4 bytes each.
    if (peak != std::string::npos && peak + 16 <= bytes.size()) bytes.replace(peak + 12, 4, 4, '\0');
    return bytes;
}

class ProcessRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ProcessRegion, TheOutputIsTheThreadedHostsByteForByteAndFfmpegReadsTheFlip) {
    const RegionCase& c = GetParam();
    ScratchFolder folder;
    const std::string in = std::string("in.") + c.extension, out = std::string("out.") + c.extension,
                      old = std::string("old.") + c.extension;
    const Audio audio = WriteTestAudio(folder / in, c.format, c.channels, c.frames);
    std::vector<std::string> args = {"process", "--quiet"};
    if (c.left) args.push_back("--left");
    if (c.right) args.push_back("--right");
    args.push_back(in);
    std::vector<std::string> oldArgs = args;
    args.push_back(out);
    oldArgs.push_back(old);
    const HostRun run = RunHost(folder.path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const HostRun threaded = RunHost(folder.path(), oldArgs, {}, {"POLFLIP_PIPELINE=1"});
    ASSERT_EQ(threaded.exitCode, 0) << threaded.err;
    const std::string got = WithoutPeakTime(ReadText(folder / out)), expected = WithoutPeakTime(ReadText(folder / old));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the output differs from the one written through the threads in line";

    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const int width = audio.isDouble() ? 64 : audio.isFloat() ? 0 : 32;
    const std::vector<uint64_t> before = DecodeWithFfmpeg(folder, in, width),
                                after = DecodeWithFfmpeg(folder, out, width);
    ASSERT_EQ(before.size(), std::size_t(c.frames) * std::size_t(c.channels));
    ASSERT_EQ(after.size(), before.size());
    const uint64_t sign = width == 64 ? uint64_t{1} << 63 : uint64_t{1} << 31;
    const uint32_t largest = uint32_t(int32_t(uint32_t((int64_t{1} << (audio.bits - 1)) - 1) << (32 - audio.bits)));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool flip = i % std::size_t(c.channels) == 0 ? c.left : c.right;
        uint64_t want = before[i];
        if (flip && width != 32) want ^= sign;
        if (flip && width == 32) want = before[i] == sign ? largest : uint32_t(0u - uint32_t(before[i]));
        wrong += after[i] != want;
    }
    EXPECT_EQ(wrong, 0u) << "samples that are not the exact flip, as ffmpeg reads them";
}

INSTANTIATE_TEST_SUITE_P(Containers, ProcessRegion, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Into another container, whose byte order may differ: each sample converted in place.
TEST(ProcessRegionConversions, AnotherContainerComesOutAsTheThreadedHostWritesIt) {
    const struct {
        int format;
        const char *in, *out;
    } cases[] = {{SF_FORMAT_WAV | SF_FORMAT_FLOAT, "in.wav", "out.aiff"},
                 {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "in.wav", "out.caf"},
                 {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "in.aiff", "out.w64"}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteTestAudio(folder / c.in, c.format, 2, 300001);
        const std::string old = std::string("old.") + (std::strrchr(c.out, '.') + 1);
        ASSERT_EQ(RunHost(folder.path(), {"process", "--quiet", "--both", c.in, c.out}).exitCode, 0) << c.out;
        ASSERT_EQ(
            RunHost(folder.path(), {"process", "--quiet", "--both", c.in, old}, {}, {"POLFLIP_PIPELINE=1"}).exitCode,
            0);
        EXPECT_TRUE(ReadText(folder / c.out) == ReadText(folder / old)) << c.in << " to " << c.out;
    }
}

// Metadata before and after the samples (strings, broadcast info, cue points, strings written
// after the data): the output's header and what follows its samples are placed as the threaded
// host places them.
TEST(ProcessRegionMetadata, ChunksAroundTheSamplesComeOutTheSame) {
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_PCM_24}) {
        ScratchFolder folder;
        SF_INFO info{};
        info.samplerate = 44100, info.channels = 2, info.format = format;
        SNDFILE* file = sf_open((folder / "in").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // Without a peak chunk, whose floats go through libsndfile's typed writes (and whose time
        // stamp would differ between the runs).
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        sf_set_string(file, SF_STR_TITLE, "a title before the samples");
        SF_BROADCAST_INFO broadcast{};
        std::strcpy(broadcast.description, "a broadcast description");
        sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
        SF_CUES cues{};
        cues.cue_count = 2;
        cues.cue_points[0].indx = 1, cues.cue_points[0].sample_offset = 1000;
        cues.cue_points[1].indx = 2, cues.cue_points[1].sample_offset = 250001;
        sf_command(file, SFC_SET_CUE, &cues, sizeof cues);
        std::vector<float> samples(2 * 300001);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1999) / 2000.0f - 0.5f;
        ASSERT_EQ(sf_writef_float(file, samples.data(), 300001), 300001);
        sf_set_string(file, SF_STR_ARTIST, "an artist after the samples");
        ASSERT_EQ(sf_close(file), 0);
        ASSERT_EQ(RunHost(folder.path(), {"process", "--quiet", "--left", "in", "out"}).exitCode, 0);
        ASSERT_EQ(
            RunHost(folder.path(), {"process", "--quiet", "--left", "in", "old"}, {}, {"POLFLIP_PIPELINE=1"}).exitCode,
            0);
        EXPECT_TRUE(ReadText(folder / "out") == ReadText(folder / "old")) << std::hex << format;
    }
}

// A file cut short inside its samples is refused as before; allowed, the frames before the cut
// come out as the threaded host writes them.
TEST(ProcessRegionRefusals, AFileCutShortIsRefusedAndAllowedComesOutTheSame) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 400001);
    const std::string bytes = ReadText(folder / "in.wav");
    WriteText(folder / "in.wav", bytes.substr(0, bytes.size() - 1000001));
    const HostRun refused = RunHost(folder.path(), {"process", "--quiet", "--left", "in.wav", "out.wav"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "cut short")) << refused.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    const std::vector<std::string> allowed = {"process", "--quiet", "--allow-truncated", "--left", "in.wav"};
    std::vector<std::string> args = allowed, oldArgs = allowed;
    args.push_back("out.wav");
    oldArgs.push_back("old.wav");
    ASSERT_EQ(RunHost(folder.path(), args).exitCode, 0);
    ASSERT_EQ(RunHost(folder.path(), oldArgs, {}, {"POLFLIP_PIPELINE=1"}).exitCode, 0);
    EXPECT_TRUE(ReadText(folder / "out.wav") == ReadText(folder / "old.wav"));
}

// A size limit met by a thread's write, past the header and the first chunks: the run fails
// with the system's cause, says nothing is exact, and the existing output is kept whole.
TEST(ProcessRegionRefusals, AWriteThatFailsHalfWayLeavesTheTargetAsItWas) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 600001);
    WriteText(folder / "out.wav", "the output of an earlier run");
    const HostRun run = RunHost(folder.path(), {"process", "-y", "--left", "--right", "in.wav", "out.wav"},
                                RunLimits::FileSize(2500000));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "out.wav: cannot write")) << run.err;
    EXPECT_TRUE(Contains(run.err, "File too large")) << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, "exact")) << run.out;
    EXPECT_EQ(ReadText(folder / "out.wav"), "the output of an earlier run");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav", "out.wav"})) << "no temporary file left";
}

// Ctrl-C half-way through a region's copy (a plug-in slowed to 20 ms a call): every thread
// stops, the run ends with the shell's status for it, and no output is left.
TEST(ProcessRegionRefusals, CtrlCHalfWayStopsEveryThreadAndLeavesNoOutput) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 700001);
    const std::vector<std::pair<const char*, const char*>> environment = {
        {"POLFLIP_REAL_LIBRARY", POLFLIP_LIBRARY_PATH},
        {"POLFLIP_MISBEHAVE", "slow"},
        {"POLFLIP_MISBEHAVE_AFTER", "0"}};
    for (const auto& [name, value] : environment) setenv(name, value, 1);
    const int host =
        StartHost(folder.path(), {"--library", POLFLIP_MISBEHAVING_PLUGIN, "process", "--both", "in.wav", "out.wav"});
    for (const auto& [name, value] : environment) unsetenv(name);
    EXPECT_GE(WaitForNames(folder.path(), ".out.wav.polflip-", 1), 1);
    usleep(200000);
    kill(host, SIGINT);
    const HostRun run = FinishHost(host, folder.path());
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(Contains(run.err, "in.wav: interrupted; out.wav left as it was")) << run.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav"}));
}

}  // namespace
}  // namespace polflip::test
