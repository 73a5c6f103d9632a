// The stereo plug-ins' polarity meter through their descriptors: on a table of stereo takes its
// verdict, lag and sign agree with what `polflip-host detect` (over the same lag window) says of
// the same file; it shows the lag with detect's sign; a NaN in the input does not stay in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "float_wav.h"
#include "format_plugin.h"

namespace polflip::test {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrames = 2 * kRate;

struct Take {
    std::vector<float> left, right;
};

std::vector<float> Noise(unsigned seed, std::size_t frames = kFrames) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    std::vector<float> s(frames);
    for (float& x : s) x = gauss(random);
    return s;
}

// `s` `delay` frames later (negative: earlier), times `gain`; zeros where it has no sample.
std::vector<float> Shifted(const std::vector<float>& s, int delay, float gain) {
    std::vector<float> out(s.size(), 0.0f);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const long from = long(i) - delay;
        if (from >= 0 && from < long(s.size())) out[i] = gain * s[std::size_t(from)];
    }
    return out;
}

std::vector<float> LowPassed(std::vector<float> s, float a) {
    float y = 0;
    for (float& x : s) x = y += a * (x - y);
    return s;
}

std::vector<float> Sum(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

// Decaying bursts of noise four times a second, as drum hits.
std::vector<float> Hits() {
    std::vector<float> s = Noise(7);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] *= 3 * float(std::exp(-double(i % 12000) / 1500));
    return s;
}

std::vector<float> Sine(double hz) {
    std::vector<float> s(kFrames);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / kRate));
    return s;
}

void Write(const std::string& path, const Take& take) {
    FloatAudio audio;
    audio.channels = 2;
    audio.rate = kRate;
    for (std::size_t i = 0; i < take.left.size(); ++i)
        for (float x : {take.left[i], take.right[i]}) {
            std::uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            audio.bits.push_back(bits);
        }
    WriteFloatWav(path, audio);
}

struct Verdict {
    int verdict = 0;  // -1 inverted, 1 in polarity, 0 cannot tell
    int lag = 0;
    double r = 0;
};

// detect's verdict of the file's right channel against its left, over lags within 5 ms.
Verdict Detect(const std::string& path) {
    const std::string command = std::string(POLFLIP_HOST_PATH) + " detect --json --max-lag-ms 5 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char chunk[4096];
    for (std::size_t n; pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    if (pipe) pclose(pipe);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.contains("comparisons")) {
        ADD_FAILURE() << command << " printed " << text;
        return {};
    }
    const auto& c = json["comparisons"][0];
    const std::string v = c["verdict"];
    return {v == "inverted" ? -1 : v == "in polarity" ? 1 : 0, c["lag_frames"].get<int>(), c["r"].get<double>()};
}

// The meter's readings after the whole take, run in blocks of `block` frames.
Verdict Meter(Format format, const Take& take, std::uint32_t block = 256, const std::function<void(Take&)>& edit = {}) {
    auto plugin = Instantiate(format, 2);
    if (!plugin) return {};
    const Ports ports{2, format};
    Take in = take;
    if (edit) edit(in);
    std::vector<float> out(block * 2);
    float toggle = 0, reading[4] = {};
    for (std::uint32_t c = 0; c < 2; ++c) plugin->Connect(ports.toggle(c), &toggle);
    for (std::uint32_t k = 0; k < 4; ++k) plugin->Connect(ports.reading(k), &reading[k]);
    plugin->Activate();
    for (std::size_t at = 0; at < in.left.size(); at += block) {
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(block, in.left.size() - at));
        plugin->Connect(ports.in(0), in.left.data() + at);
        plugin->Connect(ports.in(1), in.right.data() + at);
        plugin->Connect(ports.out(0), out.data());
        plugin->Connect(ports.out(1), out.data() + block);
        plugin->Run(n);
    }
    EXPECT_FLOAT_EQ(reading[2], reading[1] * 1000.0f / kRate) << "the lag in ms";
    return {int(reading[3]), int(reading[1]), reading[0]};
}

class MeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("polflip-meter-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(MeterTest, AgreesWithDetectOnStereoTakes) {
    const std::vector<float> noise = Noise(1), hits = Hits();
    const struct {
        const char* name;
        Take take;
        int verdict;  // what both must say
    } cases[] = {
        {"an inverted copy at -0.7", {noise, Shifted(noise, 0, -0.7f)}, -1},
        {"a copy 1 ms late", {noise, Shifted(noise, 48, 1)}, 1},
        {"a copy 30 frames early", {noise, Shifted(noise, -30, 0.8f)}, 1},
        {"an inverted, darker copy 20 frames late", {noise, Shifted(LowPassed(noise, 0.2f), 20, -1)}, -1},
        {"inverted hits with two reflections and noise",
         {hits, Sum(Sum(Shifted(hits, 100, -0.6f), Shifted(hits, 190, -0.3f)), Noise(9))},
         -1},
        {"a copy under as much noise", {noise, Sum(Shifted(noise, 0, 0.5f), Shifted(Noise(3), 0, 0.5f))}, 1},
        {"two unrelated noises", {noise, Noise(2)}, 0},
        {"a silent right channel", {noise, std::vector<float>(kFrames, 0.0f)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder_ / "take.wav").string();
        Write(path, c.take);
        const Verdict detect = Detect(path);
        EXPECT_EQ(detect.verdict, c.verdict) << "detect";
        for (Format format : {Format::Lv2, Format::Ladspa}) {
            SCOPED_TRACE(format == Format::Lv2 ? "LV2" : "LADSPA");
            const Verdict meter = Meter(format, c.take);
            EXPECT_EQ(meter.verdict, detect.verdict);
            if (detect.verdict != 0) {
                EXPECT_NEAR(meter.lag, detect.lag, 1);
                EXPECT_NEAR(meter.r, detect.r, 0.1);
            }
        }
    }
}

// A single tone against its scaled copy: detect's band check may hold it back (a tone leaves
// most bands to leakage), so it is not in the table above; the meter, like detect's broadband
// base, takes the sign at lag 0 when it is that strong.
TEST_F(MeterTest, ACoincidentToneDecidesByItsSign) {
    EXPECT_EQ(Meter(Format::Lv2, {Sine(440), Shifted(Sine(440), 0, -0.5f)}).verdict, -1);
    EXPECT_EQ(Meter(Format::Lv2, {Sine(440), Shifted(Sine(440), 0, 0.5f)}).verdict, 1);
}

TEST_F(MeterTest, AnyBlockLengthGivesTheSameReadingAndANaNDoesNotStay) {
    const std::vector<float> noise = Noise(4);
    const Take take{noise, Shifted(noise, 57, -0.9f)};
    for (std::uint32_t block : {1u, 64u, 1000u, 4096u}) {
        SCOPED_TRACE(block);
        const Verdict v = Meter(Format::Lv2, take, block);
        EXPECT_EQ(v.verdict, -1);
        EXPECT_EQ(v.lag, 57);
        EXPECT_NEAR(v.r, -1, 0.05);
    }
    // A NaN and an infinity a second before the end: the window's sums must not keep them.
    const Verdict afterNaN = Meter(Format::Lv2, take, 256, [](Take& t) {
        t.left[kFrames - kRate] = std::nanf("");
        t.right[kFrames - kRate + 1] = INFINITY;
    });
    EXPECT_EQ(afterNaN.verdict, -1);
    EXPECT_EQ(afterNaN.lag, 57);
}

}  // namespace
}  // namespace polflip::test
