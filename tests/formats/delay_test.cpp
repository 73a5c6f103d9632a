// The plug-ins' per-channel delay through their descriptors: a held delay moves every sample
// byte for byte (with silence, +0, before the first), whatever the blocks and the wiring; a
// change while running crossfades with no step larger than the signal's own; delays beyond 20 ms
// at the host's rate are taken as 20 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "format_plugin.h"

namespace polflip::test {
namespace {

constexpr std::uint32_t kSign = 0x80000000u;

std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float Float(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Distinct bit patterns, awkward ones among them, so that a sample from the wrong frame shows.
std::vector<float> Numbered(std::size_t frames, std::uint32_t channel) {
    constexpr std::uint32_t kAwkward[] = {0x80000000u, 0x00000001u, 0x7F800000u, 0xFFC12345u, 0x7F800001u};
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = i % 7 == 3 ? Float(kAwkward[i / 7 % std::size(kAwkward)]) : float(channel + 1) + float(i) / 65536;
    return s;
}

std::vector<float> Tone(std::size_t frames, double hz) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = float(0.9 * std::sin(2 * M_PI * hz * double(i) / 48000));
    return s;
}

struct Outputs {
    std::vector<std::vector<float>> in, out;
};

// Runs `plugin` over `in` in blocks of the lengths given (repeated), delays set before each
// block by `delays(frame, values)`, toggles from `flip`, outputs on separate buffers, in place,
// or (stereo) swapped onto the other channel's input.
enum class Wiring { kSeparate, kInPlace, kSwapped };

template <typename Delays>
Outputs Go(Format format, std::uint32_t channels, std::vector<std::vector<float>> in, std::vector<std::uint32_t> blocks,
           Delays delays, std::vector<float> flip = {0, 0}, Wiring wiring = Wiring::kSeparate) {
    auto plugin = Instantiate(format, channels);
    if (!plugin) return {};
    const Ports ports{channels, format};
    std::vector<float> delay(channels, 0.0f);
    for (std::uint32_t c = 0; c < channels; ++c) {
        plugin->Connect(ports.toggle(c), &flip[c]);
        plugin->Connect(ports.delay(c), &delay[c]);
    }
    Outputs run{in, in};
    std::vector<std::vector<float>> buffers = in;  // the inputs, overwritten where outputs share them
    for (auto& o : run.out) std::fill(o.begin(), o.end(), Float(0x7FBADBADu));
    plugin->Activate();
    const std::size_t frames = in[0].size();
    for (std::size_t at = 0, b = 0; at < frames; ++b) {
        const std::size_t n = std::min<std::size_t>(blocks[b % blocks.size()], frames - at);
        delays(at, delay);
        for (std::uint32_t c = 0; c < channels; ++c) {
            plugin->Connect(ports.in(c), buffers[c].data() + at);
            float* out = wiring == Wiring::kSeparate  ? run.out[c].data() + at
                         : wiring == Wiring::kInPlace ? buffers[c].data() + at
                                                      : buffers[channels - 1 - c].data() + at;
            plugin->Connect(ports.out(c), out);
        }
        plugin->Run(std::uint32_t(n));
        at += n;
    }
    if (wiring == Wiring::kInPlace) run.out = buffers;
    if (wiring == Wiring::kSwapped) run.out = {buffers[1], buffers[0]};
    return run;
}

// Frames from `begin` to `end` of `out` that are not `in` `delay` frames later (+0 before it),
// sign bits flipped where `flip` (the silence's too).
std::size_t NotDelayed(const std::vector<float>& in, const std::vector<float>& out, std::size_t delay, bool flip,
                       std::size_t begin, std::size_t end) {
    std::size_t bad = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t want = (i < delay ? 0u : Bits(in[i - delay])) ^ (flip ? kSign : 0u);
        bad += Bits(out[i]) != want;
    }
    return bad;
}

TEST(Delay, AHeldDelayMovesEverySampleExactlyForAnyBlocksAndWiring) {
    const struct {
        std::uint32_t channels;
        std::vector<std::uint32_t> delays;
        std::vector<float> flip;
        std::vector<std::uint32_t> blocks;
        Wiring wiring;
    } cases[] = {
        {2, {100, 0}, {0, 0}, {64}, Wiring::kSeparate},
        {2, {1, 960}, {1, 0}, {1, 300, 17, 4096}, Wiring::kSeparate},
        {2, {333, 7}, {0, 1}, {256, 257, 255}, Wiring::kInPlace},
        {2, {960, 0}, {1, 1}, {1000, 3}, Wiring::kSwapped},
        {1, {1}, {1}, {64}, Wiring::kSeparate},
        {1, {512}, {0}, {5000, 1, 33}, Wiring::kInPlace},
    };
    for (Format format : {Format::Lv2, Format::Ladspa}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (format == Format::Lv2 ? "LV2 " : "LADSPA ") << c.channels << " channels, delays "
                         << c.delays[0] << ", blocks of " << c.blocks[0] << ", wiring " << int(c.wiring));
            std::vector<std::vector<float>> in;
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) in.push_back(Numbered(6000, ch));
            const Outputs run = Go(
                format, c.channels, in, c.blocks,
                [&](std::size_t, std::vector<float>& d) {
                    for (std::uint32_t ch = 0; ch < c.channels; ++ch) d[ch] = float(c.delays[ch]);
                },
                c.flip, c.wiring);
            ASSERT_EQ(run.out.size(), c.channels);
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                EXPECT_EQ(NotDelayed(in[ch], run.out[ch], c.delays[ch], c.flip[ch] > 0.5f, 0, 6000), 0u)
                    << "channel " << ch;
        }
    }
}

TEST(Delay, ControlValuesAreRoundedToFramesAndHeldTo20Milliseconds) {
    const struct {
        float control;
        std::size_t frames;  // at 48 kHz
    } cases[] = {{0.4f, 0}, {0.6f, 1}, {99.5f, 100}, {-5, 0}, {std::nanf(""), 0}, {3840, 960}, {1e9f, 960}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const std::vector<std::vector<float>> in = {Numbered(3000, 0)};
        const Outputs run =
            Go(Format::Lv2, 1, in, {128}, [&](std::size_t, std::vector<float>& d) { d[0] = c.control; });
        ASSERT_EQ(run.out.size(), 1u);
        EXPECT_EQ(NotDelayed(in[0], run.out[0], c.frames, false, 0, 3000), 0u);
    }
}

// The LV2 bypass passes the input as it is: the delays go back to 0 with it (through their
// crossfade when it comes while running) and return when it ends.
TEST(Delay, BypassTakesTheDelaysWithIt) {
    const std::vector<std::vector<float>> in = {Numbered(8000, 0), Numbered(8000, 1)};
    for (bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "bypassed from the start" : "bypassed at frame 2000");
        auto plugin = Instantiate(Format::Lv2, 2);
        ASSERT_TRUE(plugin);
        const Ports ports{2, Format::Lv2};
        float flip[2] = {1, 0}, delay[2] = {100, 300}, enabled = fromTheStart ? 0.0f : 1.0f;
        for (std::uint32_t c = 0; c < 2; ++c) {
            plugin->Connect(ports.toggle(c), &flip[c]);
            plugin->Connect(ports.delay(c), &delay[c]);
        }
        plugin->Connect(ports.enabled(), &enabled);
        std::vector<std::vector<float>> out(2, std::vector<float>(8000));
        plugin->Activate();
        for (std::size_t at = 0; at < 8000; at += 100) {
            if (at == 2000) enabled = 0;
            if (at == 6000) enabled = 1;
            for (std::uint32_t c = 0; c < 2; ++c) {
                plugin->Connect(ports.in(c), const_cast<float*>(in[c].data()) + at);
                plugin->Connect(ports.out(c), out[c].data() + at);
            }
            plugin->Run(100);
        }
        for (std::uint32_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const std::size_t held = fromTheStart ? 0 : std::size_t(delay[c]);
            EXPECT_EQ(NotDelayed(in[c], out[c], held, c == 0 && !fromTheStart, 0, 2000), 0u);
            EXPECT_EQ(NotDelayed(in[c], out[c], 0, false, 2064, 6000), 0u);
            // Back on: the lines start afresh, their first frames fading in.
            EXPECT_EQ(NotDelayed(in[c], out[c], std::size_t(delay[c]), c == 0, 6064 + std::size_t(delay[c]) + 64, 8000),
                      0u);
        }
    }
}

float LargestStep(const std::vector<float>& s, std::size_t begin, std::size_t end) {
    float largest = 0;
    for (std::size_t i = begin + 1; i < end; ++i) largest = std::max(largest, std::fabs(s[i] - s[i - 1]));
    return largest;
}

// A 1 kHz tone steps by at most 0.118 a frame; the delays change at frame 2000, 6000 and 10000
// while running (from none, between two, back to none). Each change crossfades (or, where the
// line starts while running, fades out, reads silence and fades the delayed signal in) with no
// step beyond the tone's own and a crossfade's; 64 frames on, the output is exact again.
TEST(Delay, ChangesWhileRunningAreClickFreeAndExactOnceTheyEnd) {
    const std::vector<std::vector<float>> in = {Tone(14000, 1000), Tone(14000, 1000)};
    auto delays = [](std::size_t at, std::vector<float>& d) {
        d[0] = at < 2000 ? 0 : at < 6000 ? 317 : at < 10000 ? 101 : 0;
        d[1] = at < 2000 ? 0 : at < 6000 ? 5 : at < 10000 ? 900 : 0;
    };
    for (Format format : {Format::Lv2, Format::Ladspa}) {
        SCOPED_TRACE(format == Format::Lv2 ? "LV2" : "LADSPA");
        const Outputs run = Go(format, 2, in, {100}, delays);
        ASSERT_EQ(run.out.size(), 2u);
        const std::size_t first[2] = {317, 5}, second[2] = {101, 900};
        for (std::uint32_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            EXPECT_LT(LargestStep(run.out[c], 0, 14000), 0.17f);
            EXPECT_EQ(NotDelayed(in[c], run.out[c], 0, false, 0, 2000), 0u);
            // Started while running: silence, then the first 64 recorded frames fading in.
            EXPECT_EQ(NotDelayed(in[c], run.out[c], first[c], false, 2000 + first[c] + 64, 6000), 0u);
            EXPECT_EQ(NotDelayed(in[c], run.out[c], second[c], false, 6064, 10000), 0u);
            EXPECT_EQ(NotDelayed(in[c], run.out[c], 0, false, 10064, 14000), 0u);
        }
    }
}

}  // namespace
}  // namespace polflip::test
