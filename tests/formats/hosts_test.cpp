// Real hosts we did not write run the LV2 and LADSPA plug-ins on a float file of awkward values
// (zeros of both signs, denormals, infinities, NaNs with payloads, full scale) and a tone; the
// output must be the exact flip. The hosts come from the setup script: a missing one fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "float_wav.h"

extern char** environ;

namespace polflip::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSign = 0x80000000u;
constexpr std::uint32_t kAwkward[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F800000u, 0xFF800000u,
    0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0xFF812345u, 0x3F800000u, 0xBF800000u, 0x7F7FFFFFu,
};

// Every third sample awkward, in a different order per channel; the others a tone.
FloatAudio TestAudio(int channels, std::size_t frames = 10007) {
    FloatAudio audio;
    audio.channels = channels;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float tone = float(0.7 * std::sin(2 * M_PI * 440.0 * (c + 1) * double(i) / audio.rate));
            std::uint32_t bits;
            std::memcpy(&bits, &tone, sizeof bits);
            audio.bits.push_back(i % 3 == 0 ? kAwkward[(i / 3 * (c + 2) + c) % std::size(kAwkward)] : bits);
        }
    }
    return audio;
}

FloatAudio Flipped(FloatAudio audio, std::vector<bool> flip) {
    for (std::size_t n = 0; n < audio.bits.size(); ++n)
        if (flip[n % std::size_t(audio.channels)]) audio.bits[n] ^= kSign;
    return audio;
}

std::string Hex(std::uint32_t b) {
    std::ostringstream s;
    s << "0x" << std::hex << b;
    return s.str();
}

// Samples that differ, with the first few named, for the failure message.
std::string Differences(const FloatAudio& expected, const FloatAudio& actual) {
    if (expected.channels != actual.channels || expected.bits.size() != actual.bits.size())
        return "shape: " + std::to_string(actual.channels) + " channels, " + std::to_string(actual.bits.size()) +
               " samples; expected " + std::to_string(expected.channels) + ", " + std::to_string(expected.bits.size());
    std::size_t count = 0;
    std::ostringstream first;
    for (std::size_t n = 0; n < expected.bits.size(); ++n) {
        if (expected.bits[n] == actual.bits[n]) continue;
        if (count++ < 8) first << " [" << n << "] " << Hex(expected.bits[n]) << " -> " << Hex(actual.bits[n]);
    }
    return count ? std::to_string(count) + " samples differ:" + first.str() : "";
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs argv[0] from PATH with stdin empty; a missing program fails the test.
ToolRun RunTool(const std::vector<std::string>& argv, const fs::path& folder) {
    const std::string log = (folder / "tool.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (error) {
        ADD_FAILURE() << argv[0] << ": " << std::strerror(error) << " (scripts/setup.sh installs it)";
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

std::string Command(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

class Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("polflip-hosts-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        stereo_ = TestAudio(2);
        mono_ = TestAudio(1);
        WriteFloatWav(path("stereo.wav"), stereo_);
        WriteFloatWav(path("mono.wav"), mono_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Runs `argv` (which writes out.wav) and returns what it wrote.
    FloatAudio Output(const std::vector<std::string>& argv) {
        fs::remove(folder_ / "out.wav");
        const ToolRun run = RunTool(argv, folder_);
        EXPECT_EQ(run.exitCode, 0) << Command(argv) << "\n" << run.output;
        if (run.exitCode != 0) return {};
        return ReadFloatWav(path("out.wav"));
    }

    fs::path folder_;
    FloatAudio stereo_, mono_;
};

// What a case runs and what it must give: `flip` per channel of the input.
struct Case {
    std::vector<std::string> argv;  // IN and OUT stand for the files
    bool stereo;
    std::vector<bool> flip;
};

std::vector<std::string> Fill(std::vector<std::string> argv, const std::string& in, const std::string& out) {
    for (auto& a : argv) a = a == "IN" ? in : a == "OUT" ? out : a;
    return argv;
}

const char* const kFfmpeg[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", "IN", "-af"};

Case Ffmpeg(const std::string& filter, bool stereo, std::vector<bool> flip) {
    Case c{{std::begin(kFfmpeg), std::end(kFfmpeg)}, stereo, flip};
    c.argv.insert(c.argv.end(), {filter, "-c:a", "pcm_f32le", "OUT"});
    return c;
}

TEST_F(Hosts, Lv2applyAndFfmpegGiveTheExactFlip) {
    const std::vector<std::string> lv2apply = {"lv2apply", "-i", "IN", "-o", "OUT"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    const Case cases[] = {
        {with(lv2apply, {"-c", "flip_left", "1", "-c", "flip_right", "1", "urn:polflip:stereo"}), true, {true, true}},
        {with(lv2apply, {"-c", "flip_left", "1", "urn:polflip:stereo"}), true, {true, false}},
        {with(lv2apply, {"-c", "flip_right", "1", "urn:polflip:stereo"}), true, {false, true}},
        {with(lv2apply, {"urn:polflip:stereo"}), true, {false, false}},
        {with(lv2apply, {"-c", "flip", "1", "urn:polflip:mono"}), false, {true}},
        // The URI's colons escaped for the filter graph, as the README writes it.
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_left=1", true, {true, false}),
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_left=1|flip_right=1", true, {true, true}),
        Ffmpeg("lv2=p='urn\\:polflip\\:stereo':c=flip_right=1", true, {false, true}),
        Ffmpeg("lv2=p='urn\\:polflip\\:mono':c=flip=1", false, {true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_stereo:c=c0=0|c1=1", true, {false, true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_stereo:c=c0=1|c1=1", true, {true, true}),
        // A mono plug-in on a stereo file: ffmpeg runs one instance per channel.
        Ffmpeg("ladspa=f=polflip:p=polflip_mono:c=c0=1", true, {true, true}),
        Ffmpeg("ladspa=f=polflip:p=polflip_mono:c=c0=1", false, {true}),
    };
    for (const auto& c : cases) {
        const auto argv = Fill(c.argv, path(c.stereo ? "stereo.wav" : "mono.wav"), path("out.wav"));
        SCOPED_TRACE(Command(argv));
        EXPECT_EQ(Differences(Flipped(c.stereo ? stereo_ : mono_, c.flip), Output(argv)), "");
    }
}

bool NaN(std::uint32_t bits) { return (bits & ~kSign) > 0x7F800000u; }
bool Denormal(std::uint32_t bits) { return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0; }

// ecasound's own path to a float file, with no plug-in at all, writes denormals as zeros of
// their sign, clips what lies beyond +-1 (infinities too) to +-1 and writes every NaN as +1. So its output with the plug-in is compared
// with its output, without one, of the exact flip, and its changes are checked to be only those.
TEST_F(Hosts, EcasoundGivesTheExactFlipThroughItsOwnFileOutput) {
    const Case cases[] = {
        {{"-elv2:urn:polflip:stereo,1,0"}, true, {true, false}},
        {{"-elv2:urn:polflip:stereo,1,1"}, true, {true, true}},
        {{"-elv2:urn:polflip:stereo,0,1"}, true, {false, true}},
        {{"-elv2:urn:polflip:mono,1"}, false, {true}},
        {{"-el:polflip_stereo,0,1"}, true, {false, true}},
        {{"-el:polflip_stereo,1,1"}, true, {true, true}},
        {{"-el:polflip_mono,1"}, false, {true}},
    };
    auto ecasound = [&](const std::string& in, int channels, const std::vector<std::string>& effect) {
        std::vector<std::string> argv = {"ecasound", "-q", "-i", in, "-f:f32_le," + std::to_string(channels) + ",48000",
                                         "-o", path("out.wav")};
        argv.insert(argv.end(), effect.begin(), effect.end());
        SCOPED_TRACE(Command(argv));
        return Output(argv);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        const FloatAudio flipped = Flipped(c.stereo ? stereo_ : mono_, c.flip);
        WriteFloatWav(path("flipped.wav"), flipped);
        const FloatAudio reference = ecasound(path("flipped.wav"), c.stereo ? 2 : 1, {});
        EXPECT_EQ(Differences(reference, ecasound(path(c.stereo ? "stereo.wav" : "mono.wav"), c.stereo ? 2 : 1, c.argv)), "");
        ASSERT_EQ(reference.bits.size(), flipped.bits.size());
        for (std::size_t n = 0; n < flipped.bits.size(); ++n) {
            const std::uint32_t x = flipped.bits[n], y = reference.bits[n];
            const std::uint32_t ecasoundWrites = Denormal(x)                   ? x & kSign
                                                 : NaN(x)                      ? 0x3F800000u
                                                 : (x & ~kSign) > 0x3F800000u ? (x & kSign) | 0x3F800000u
                                                                               : x;
            ASSERT_EQ(Hex(y), Hex(ecasoundWrites)) << "sample " << n << " of " << Hex(x);
        }
    }
}

TEST_F(Hosts, AnalysepluginReportsBothLadspaPluginsAndTheirPorts) {
    const ToolRun run = RunTool({"analyseplugin", POLFLIP_LADSPA_MODULE}, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {
             "Plugin Label: \"polflip_stereo\"", "Plugin Unique ID: 5304577", "Plugin Label: \"polflip_mono\"",
             "Plugin Unique ID: 5304578", "Environment: Normal or Hard Real-Time", "\"In left\" input, audio",
             "\"In right\" input, audio", "\"Out left\" output, audio", "\"Out right\" output, audio",
             "\"Flip left\" input, control, toggled, default 0", "\"Flip right\" input, control, toggled, default 0",
             "\"In\" input, audio", "\"Out\" output, audio", "\"Flip\" input, control, toggled, default 0"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << "no line " << line << " in\n" << run.output;
    }
}

}  // namespace
}  // namespace polflip::test
