// process --auto --align on a real recording made into a stereo take by ffmpeg (the right
// channel the left, delayed and perhaps inverted; three times over, so that the delay crosses the
// stream's blocks), the output read back by ffmpeg's own decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_run.h"

namespace polflip::test {
namespace {

const std::string kVoice = "/usr/share/sounds/freedesktop/stereo/audio-channel-front-center.oga";

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Every sample of `wav` as 32-bit floats, decoded by ffmpeg: interleaved left, right.
std::vector<float> DecodedByFfmpeg(const std::string& wav, const std::string& raw) {
    EXPECT_EQ(Shell("ffmpeg -v error -nostdin -y -i '" + wav + "' -f f32le '" + raw + "'"), 0);
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ProcessAlign, DelaysTheLeadingChannelByTheLagExactly) {
    ASSERT_TRUE(FileExists(kVoice)) << "install sound-theme-freedesktop (scripts/setup.sh)";
    struct Case {
        const char* name;
        const char* right;  // ffmpeg's filters making the right channel of the left
        bool inverted;
        std::size_t lag;  // frames the right channel lags the left
    };
    const Case cases[] = {
        {"inverted, 24 late", "volume=-1,adelay=24S", true, 24},
        {"in polarity, 37 late", "adelay=37S", false, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + kVoice +
                        " -filter_complex '[0:a]aloop=loop=2:size=70000,asplit[l][r];[r]" + c.right +
                        "[d];[l][d]amerge=inputs=2' -c:a pcm_f32le '" + (folder / "take.wav") + "'"),
                  0);
        const HostRun run = RunHost(folder.path(), {"process", "--auto", "--align", "take.wav", "fixed.wav"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("aligned: left delayed by " + std::to_string(c.lag) + " frames ("), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("left: not flipped, exact copy of the input delayed by " + std::to_string(c.lag)),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.inverted ? "right: flipped" : "right: not flipped"), std::string::npos) << run.out;

        const std::vector<float> in = DecodedByFfmpeg(folder / "take.wav", folder / "take.raw");
        const std::vector<float> out = DecodedByFfmpeg(folder / "fixed.wav", folder / "fixed.raw");
        ASSERT_EQ(out.size(), in.size());  // the file keeps its length
        const std::size_t frames = out.size() / 2;
        std::size_t wrongLeft = 0, wrongRight = 0, unlike = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            // The left moves by the lag, zeros (+0.0) in first; the right only flips.
            const float left = i >= c.lag ? in[2 * (i - c.lag)] : 0.0f;
            if (!SameBits(out[2 * i], left)) ++wrongLeft;
            if (!SameBits(out[2 * i + 1], c.inverted ? -in[2 * i + 1] : in[2 * i + 1])) ++wrongRight;
            if (i >= c.lag && out[2 * i] != out[2 * i + 1]) ++unlike;
        }
        EXPECT_EQ(wrongLeft, 0u);
        EXPECT_EQ(wrongRight, 0u);
        EXPECT_EQ(unlike, 0u) << "after the lag, right is left";
    }
}

TEST(ProcessAlign, WithoutALagOrWithoutAutoIsAutoOrRefused) {
    ASSERT_TRUE(FileExists(kVoice)) << "install sound-theme-freedesktop (scripts/setup.sh)";
    ScratchFolder folder;
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + kVoice + " -af 'pan=stereo|c0=c0|c1=-1*c0' -c:a pcm_f32le '" +
                    (folder / "inverted.wav") + "'"),
              0);
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + kVoice + " -af 'pan=stereo|c0=c0|c1=c0' -c:a pcm_f32le '" +
                    (folder / "same.wav") + "'"),
              0);
    // Lag 0: exactly what --auto does.
    HostRun run = RunHost(folder.path(), {"process", "--auto", "--align", "inverted.wav", "fixed.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("aligned:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left: not flipped, exact copy of the input ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("right: flipped, exact negation of the input ("), std::string::npos) << run.out;
    run = RunHost(folder.path(), {"process", "--auto", "--align", "same.wav", "none.wav"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_FALSE(FileExists(folder / "none.wav"));

    run = RunHost(folder.path(), {"process", "--right", "--align", "inverted.wav", "out.wav"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--align applies the lag that --auto finds: give --auto with it"), std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

// Against a reference file only the take moves, and only later: a take that is early is delayed,
// one that is late is refused with nothing written.
TEST(ProcessAlign, ATakeAgainstAReferenceIsDelayedOnlyWhenItLeads) {
    ASSERT_TRUE(FileExists(kVoice)) << "install sound-theme-freedesktop (scripts/setup.sh)";
    ScratchFolder folder;
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y -i " + kVoice + " -af ";
    ASSERT_EQ(Shell(ffmpeg + "'adelay=30S' -c:a pcm_f32le '" + (folder / "late-reference.wav") + "'"), 0);
    ASSERT_EQ(Shell(ffmpeg + "'volume=-1' -c:a pcm_f32le '" + (folder / "take.wav") + "'"), 0);
    ASSERT_EQ(Shell(ffmpeg + "'volume=-1,adelay=37S' -c:a pcm_f32le '" + (folder / "late-take.wav") + "'"), 0);

    HostRun run = RunHost(
        folder.path(), {"process", "--auto", "--align", "--reference", "late-reference.wav", "take.wav", "fixed.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("take.wav: aligned: mono delayed by 30 frames (0.62 ms)"), std::string::npos) << run.out;
    const std::vector<float> in = DecodedByFfmpeg(folder / "take.wav", folder / "take.raw");
    const std::vector<float> out = DecodedByFfmpeg(folder / "fixed.wav", folder / "fixed.raw");
    ASSERT_EQ(out.size(), in.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i)  // flipped, and +0.0 where it moved in
        if (!SameBits(out[i], i >= 30 ? -in[i - 30] : 0.0f)) ++wrong;
    EXPECT_EQ(wrong, 0u);

    run = RunHost(folder.path(), {"process", "--auto", "--align", "--reference", kVoice, "late-take.wav", "no.wav"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("late-take.wav: --align only delays: the mono channel lags the reference by 37 frames"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(folder / "no.wav"));
}

}  // namespace
}  // namespace polflip::test
