// The LV2 and LADSPA plug-ins through their descriptors: exact while the toggles hold, from the
// first frame, whatever the thread's denormal modes; a toggle change fades through zero over
// the documented frames and no others.
#include <gtest/gtest.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <span>
#include <xmmintrin.h>
#include <vector>

#include "format_plugin.h"

namespace polflip::test {
namespace {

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

constexpr std::uint32_t kSign = 0x80000000u;
constexpr std::uint32_t kAwkward[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00001u,
    0xFFC12345u, 0x7F800001u, 0xFF812345u, 0x3F800000u, 0xBF800000u, 0x7F7FFFFFu, 0x12345678u,
};

// Awkward values, a different order on each channel, the same again and again.
std::vector<float> AwkwardSignal(std::size_t frames, std::uint32_t channel) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = Float(kAwkward[(i * (channel + 1) + channel) % std::size(kAwkward)]);
    return s;
}

std::vector<float> Tone(std::size_t frames) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = float(0.9 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000));
    return s;
}

// Drives one instance over whole signals, block by block, as a host does: ports connected
// anew before every block, toggles set per block by `toggles(frame)`.
struct Session {
    std::uint32_t channels;
    bool inPlace = false;
    std::vector<std::vector<float>> in = {}, out = {};
    std::vector<float> toggle = {};

    template <typename Toggles>
    void Go(PluginInstance& plugin, const std::vector<std::uint32_t>& blocks, Toggles toggles) {
        const Ports ports{channels};
        out = in;
        if (!inPlace)
            for (auto& o : out) std::fill(o.begin(), o.end(), Float(0x7FBADBADu));
        toggle.assign(channels, 0.0f);
        for (std::uint32_t c = 0; c < channels; ++c) plugin.Connect(ports.toggle(c), &toggle[c]);
        toggles(std::size_t{0}, toggle);
        plugin.Activate();
        std::size_t at = 0;
        for (std::size_t b = 0; at < in[0].size(); ++b) {
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(blocks[b % blocks.size()], in[0].size() - at));
            toggles(at, toggle);
            for (std::uint32_t c = 0; c < channels; ++c) {
                plugin.Connect(ports.in(c), inPlace ? out[c].data() + at : in[c].data() + at);
                plugin.Connect(ports.out(c), out[c].data() + at);
            }
            plugin.Run(n);
            at += n;
        }
    }
};

// Frames of `out` that are not exactly `in` (flipped where `flip`), from `begin` to `end`.
std::size_t Inexact(const std::vector<float>& in, const std::vector<float>& out, bool flip, std::size_t begin,
                    std::size_t end) {
    std::size_t bad = 0;
    for (std::size_t i = begin; i < end; ++i) bad += Bits(out[i]) != (Bits(in[i]) ^ (flip ? kSign : 0));
    return bad;
}

// The documented gain at step k of a fade: cos(pi k / 64), +1 at 0, -1 at 64.
float Gain(int k) { return float(std::cos(M_PI * k / 64)); }

float LargestStep(const std::vector<float>& s) {
    float largest = 0;
    for (std::size_t i = 1; i < s.size(); ++i) largest = std::max(largest, std::fabs(s[i] - s[i - 1]));
    return largest;
}

using Param = std::tuple<Format, std::uint32_t>;

class Descriptor : public ::testing::TestWithParam<Param> {
protected:
    Format format() const { return std::get<0>(GetParam()); }
    std::uint32_t channels() const { return std::get<1>(GetParam()); }
};

// Sets the SSE unit's flush-to-zero and denormals-are-zero modes, as hosts do on their audio
// threads, for the object's lifetime.
class FlushDenormals {
public:
    explicit FlushDenormals(bool on) : saved_(_mm_getcsr()) {
        if (on) _mm_setcsr(saved_ | 0x8040);
    }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

TEST_P(Descriptor, HeldTogglesAreExactFromTheFirstFrameForAnyBlockAndBuffer) {
    // Block lengths 0 and 1 among others; odd lengths leave the next block's buffers unaligned.
    const std::vector<std::uint32_t> blocks = {0, 1, 2, 3, 0, 5, 64, 1, 127, 256, 1000, 4096};
    for (int variant = 0; variant < 4 << channels(); ++variant) {
        const std::uint32_t mask = variant >> 2;
        const bool inPlace = variant & 1, flush = variant & 2;
        SCOPED_TRACE(::testing::Message()
                     << "toggles " << mask << (inPlace ? ", in place" : "") << (flush ? ", denormals flushed" : ""));
        const FlushDenormals mode(flush);
        auto plugin = Instantiate(format(), channels());
        ASSERT_TRUE(plugin);
        Session run{channels(), inPlace};
        for (std::uint32_t c = 0; c < channels(); ++c) run.in.push_back(AwkwardSignal(9000, c));
        run.Go(*plugin, blocks, [&](std::size_t, std::vector<float>& t) {
            for (std::uint32_t c = 0; c < channels(); ++c) t[c] = (mask >> c) & 1 ? 1.0f : 0.0f;
        });
        for (std::uint32_t c = 0; c < channels(); ++c)
            EXPECT_EQ(Inexact(run.in[c], run.out[c], (mask >> c) & 1, 0, 9000), 0u) << "channel " << c;
    }
}

TEST_P(Descriptor, ToggleChangeFadesThroughZeroOver64FramesExactBeforeAndAfter) {
    // The change reaches the plug-in at the first block that starts at or after frame 300 (on)
    // and 2000 (off); the other channel, held off, stays exact throughout.
    for (std::uint32_t block : {1u, 7u, 100u, 1024u}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "blocks of " << block << (inPlace ? ", in place" : ""));
            auto plugin = Instantiate(format(), channels());
            ASSERT_TRUE(plugin);
            Session run{channels(), inPlace};
            run.in.push_back(Tone(4096));
            if (channels() == 2) run.in.push_back(AwkwardSignal(4096, 1));
            std::size_t on = 0, off = 0;
            run.Go(*plugin, {block, 0}, [&](std::size_t at, std::vector<float>& t) {
                if (at >= 300 && !on) on = at;
                if (at >= 2000 && !off) off = at;
                t[0] = at >= 300 && at < 2000 ? 1.0f : 0.0f;
            });
            const auto& in = run.in[0];
            const auto& out = run.out[0];
            ASSERT_GT(on, 0u);
            ASSERT_GT(off, on + 64);
            EXPECT_EQ(Inexact(in, out, false, 0, on), 0u);
            // Frame k (1..63) of the change: the input times the gain at step k turning on, 64 - k off.
            for (int k = 1; k < 64; ++k) {
                EXPECT_EQ(Bits(out[on + k - 1]), Bits(in[on + k - 1] * Gain(k))) << "on, frame " << k;
                EXPECT_EQ(Bits(out[off + k - 1]), Bits(in[off + k - 1] * Gain(64 - k))) << "off, frame " << k;
            }
            EXPECT_EQ(Inexact(in, out, true, on + 63, off), 0u);
            EXPECT_EQ(Inexact(in, out, false, off + 63, in.size()), 0u);
            // The fade adds no step of its own larger than the tone's; a hard switch would.
            EXPECT_LE(LargestStep(out), LargestStep(in));
            if (channels() == 2) {
                EXPECT_EQ(Inexact(run.in[1], run.out[1], false, 0, 4096), 0u);
            }
        }
    }
}

TEST_P(Descriptor, ChangeBackDuringAFadeTurnsItRoundFromTheGainReached) {
    auto plugin = Instantiate(format(), channels());
    ASSERT_TRUE(plugin);
    Session run{channels()};
    for (std::uint32_t c = 0; c < channels(); ++c) run.in.push_back(Tone(1000));
    // On for the 20 frames from 100, off again from 120.
    run.Go(*plugin, {10}, [&](std::size_t at, std::vector<float>& t) { t[0] = at >= 100 && at < 120 ? 1.0f : 0.0f; });
    const auto& in = run.in[0];
    const auto& out = run.out[0];
    std::vector<int> steps;
    for (int k = 1; k <= 20; ++k) steps.push_back(k);
    for (int k = 19; k >= 1; --k) steps.push_back(k);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(Bits(out[100 + i]), Bits(in[100 + i] * Gain(steps[i]))) << "frame " << 100 + i;
    EXPECT_EQ(Inexact(in, out, false, 0, 100), 0u);
    EXPECT_EQ(Inexact(in, out, false, 100 + steps.size(), 1000), 0u);
    EXPECT_LE(LargestStep(out), LargestStep(in));
}

TEST_P(Descriptor, ControlValuesAboveOneHalfAreOn) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        bool on;
    } cases[] = {{0, false},
                 {0.5f, false},
                 {std::nextafter(0.5f, 1.0f), true},
                 {1, true},
                 {2, true},
                 {-1, false},
                 {std::nanf(""), false},
                 {inf, true},
                 {-inf, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << c.value);
        auto plugin = Instantiate(format(), channels());
        ASSERT_TRUE(plugin);
        Session run{channels()};
        for (std::uint32_t ch = 0; ch < channels(); ++ch) run.in.push_back(AwkwardSignal(300, ch));
        run.Go(*plugin, {128}, [&](std::size_t, std::vector<float>& t) { t.assign(channels(), c.value); });
        for (std::uint32_t ch = 0; ch < channels(); ++ch) EXPECT_EQ(Inexact(run.in[ch], run.out[ch], c.on, 0, 300), 0u);
    }
}

TEST_P(Descriptor, ActivationAgainTakesTheToggleAtOnce) {
    auto plugin = Instantiate(format(), channels());
    ASSERT_TRUE(plugin);
    Session first{channels()};
    for (std::uint32_t c = 0; c < channels(); ++c) first.in.push_back(Tone(500));
    first.Go(*plugin, {64}, [](std::size_t, std::vector<float>& t) { t.assign(t.size(), 0.0f); });
    plugin->Deactivate();
    Session second = first;
    second.Go(*plugin, {64}, [](std::size_t, std::vector<float>& t) { t.assign(t.size(), 1.0f); });
    for (std::uint32_t c = 0; c < channels(); ++c) EXPECT_EQ(Inexact(second.in[c], second.out[c], true, 0, 500), 0u);
}

// Where each audio port points, as buffer numbers: 0 and 1 hold the left and right input
// signals, 2 and 3 start as filler.
struct Wiring {
    const char* name;
    int in[2], out[2];
};

constexpr Wiring kStereoWirings[] = {
    {"separate", {0, 1}, {2, 3}},
    {"in place", {0, 1}, {0, 1}},
    {"out left = in right", {0, 1}, {1, 3}},
    {"out right = in left", {0, 1}, {2, 0}},
    {"both swapped", {0, 1}, {1, 0}},
    {"one output for both", {0, 1}, {2, 2}},
    {"one output for both, in right", {0, 1}, {1, 1}},
    {"one output for both, in left", {0, 1}, {0, 0}},
};
constexpr Wiring kMonoWirings[] = {{"separate", {0}, {2}}, {"in place", {0}, {0}}};

// The four buffers after a run with `wiring`, ports connected anew for each block, and from
// the first block that starts at or after frame `from` on with `then`: channel 0 turns on at
// frame 300 and off at 2000 (two fades, in the blocks from frame 1100 and 5233; the first
// runs through the block boundary at 1137; blocks also start at 6034), channel 1 flips
// throughout.
struct WiredRun {
    std::vector<std::vector<float>> buffers;
    std::size_t switchedAt = 0;  // where `then` took over, or the length
};

WiredRun RunWired(Format format, std::uint32_t channels, const Wiring& wiring, const Wiring* then = nullptr,
                  std::size_t from = SIZE_MAX) {
    constexpr std::size_t kFrames = 9000;
    WiredRun run{{AwkwardSignal(kFrames, 0), Tone(kFrames), {}, {}}, kFrames};
    auto& buffers = run.buffers;
    std::rotate(buffers[1].begin(), buffers[1].begin() + 17, buffers[1].end());
    for (int b : {2, 3}) buffers[b].assign(kFrames, Float(0x7FBADBADu));
    if (channels == 1) buffers[0] = Tone(kFrames);
    auto plugin = Instantiate(format, channels);
    if (!plugin) return run;
    const Ports ports{channels};
    std::vector<float> toggle(channels, 0.0f);
    for (std::uint32_t c = 0; c < channels; ++c) plugin->Connect(ports.toggle(c), &toggle[c]);
    plugin->Activate();
    const std::uint32_t blocks[] = {100, 1000, 0, 37, 4096, 1, 700};
    for (std::size_t at = 0, b = 0; at < kFrames; ++b) {
        const auto n = std::uint32_t(std::min<std::size_t>(blocks[b % std::size(blocks)], kFrames - at));
        toggle[0] = at >= 300 && at < 2000 ? 1.0f : 0.0f;
        if (channels == 2) toggle[1] = 1.0f;
        if (then && at >= from && run.switchedAt == kFrames) run.switchedAt = at;
        const Wiring& w = at >= run.switchedAt ? *then : wiring;
        for (std::uint32_t c = 0; c < channels; ++c) {
            plugin->Connect(ports.in(c), buffers[w.in[c]].data() + at);
            plugin->Connect(ports.out(c), buffers[w.out[c]].data() + at);
        }
        plugin->Run(n);
        at += n;
    }
    return run;
}

// Frames of `got` from `begin` to `end` that are not as the separate wiring's `reference` says
// `w` leaves them: an output as its channel's output there (one buffer for both outputs as the
// right channel's), a buffer no output names as its input.
void ExpectAsReference(const std::vector<std::vector<float>>& reference, const std::vector<std::vector<float>>& got,
                       const Wiring& w, std::uint32_t channels, std::size_t begin, std::size_t end) {
    for (int b = 0; b < 4; ++b) {
        int writer = -1;
        for (std::uint32_t c = 0; c < channels; ++c)
            if (w.out[c] == b) writer = int(c);
        if (writer < 0 && b >= 2) continue;  // filler no port names
        const auto& want = reference[writer < 0 ? b : 2 + writer];
        EXPECT_EQ(Inexact(want, got[b], false, begin, end), 0u)
            << "buffer " << b << (writer < 0 ? ", an input only" : ", an output") << ", frames " << begin << " to "
            << end;
    }
}

TEST_P(Descriptor, EveryWiringOfTheBuffersGivesWhatSeparateBuffersGive) {
    // Separate buffers are the reference (the tests above pin what they hold).
    const auto& wirings =
        channels() == 2 ? std::span<const Wiring>(kStereoWirings) : std::span<const Wiring>(kMonoWirings);
    const auto reference = RunWired(format(), channels(), wirings[0]).buffers;
    if (channels() == 2) {
        EXPECT_EQ(Inexact(reference[1], reference[3], true, 0, reference[1].size()), 0u) << "reference, right";
    }
    for (const Wiring& w : wirings.subspan(1)) {
        SCOPED_TRACE(w.name);
        ExpectAsReference(reference, RunWired(format(), channels(), w).buffers, w, channels(), 0, reference[0].size());
    }
    // A host that rewires between blocks, once while the flips hold and once in a fade.
    for (std::size_t from : {6034u, 1137u}) {
        for (std::size_t i = 0; i < wirings.size(); ++i) {
            const Wiring& first = wirings[i];
            const Wiring& then = wirings[(i + 1) % wirings.size()];
            SCOPED_TRACE(::testing::Message() << first.name << ", then " << then.name << " from frame " << from);
            const WiredRun got = RunWired(format(), channels(), first, &then, from);
            ASSERT_EQ(got.switchedAt, from);
            ExpectAsReference(reference, got.buffers, first, channels(), 0, from);
            ExpectAsReference(reference, got.buffers, then, channels(), from, reference[0].size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Descriptor,
                         ::testing::Combine(::testing::Values(Format::Lv2, Format::Ladspa), ::testing::Values(2u, 1u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Format::Lv2 ? "Lv2" : "Ladspa") +
                                    (std::get<1>(info.param) == 2 ? "Stereo" : "Mono");
                         });

// The LV2 plug-ins' "enabled" port: 0 passes every channel exactly; a change fades as a toggle's
// does, on the channels whose toggle is on, and leaves the others alone.
TEST(Lv2Bypass, EnabledAtZeroPassesExactlyAndItsChangesFade) {
    for (std::uint32_t channels : {2u, 1u}) {
        for (std::uint32_t block : {1u, 100u, 999u}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels, blocks of " << block);
            auto plugin = Instantiate(Format::Lv2, channels);
            ASSERT_TRUE(plugin);
            const Ports ports{channels};
            constexpr std::size_t kFrames = 6000;
            // Channel 0 flips, channel 1 passes; enabled 0 from the start, 1 from 1000, 0 from 3000.
            std::vector<std::vector<float>> in = {Tone(kFrames), AwkwardSignal(kFrames, 1)}, out(2);
            for (auto& o : out) o.assign(kFrames, Float(0x7FBADBADu));
            float toggle[2] = {1.0f, 0.0f}, enabled = 0.0f;
            for (std::uint32_t c = 0; c < channels; ++c) plugin->Connect(ports.toggle(c), &toggle[c]);
            plugin->Connect(ports.enabled(), &enabled);
            plugin->Activate();
            std::size_t on = 0, off = 0;
            for (std::size_t at = 0; at < kFrames;) {
                const auto n = std::uint32_t(std::min<std::size_t>(block, kFrames - at));
                enabled = at >= 1000 && at < 3000 ? 1.0f : 0.0f;
                if (at >= 1000 && !on) on = at;
                if (at >= 3000 && !off) off = at;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    plugin->Connect(ports.in(c), in[c].data() + at);
                    plugin->Connect(ports.out(c), out[c].data() + at);
                }
                plugin->Run(n);
                at += n;
            }
            ASSERT_GT(off, on + 64);
            EXPECT_EQ(Inexact(in[0], out[0], false, 0, on), 0u) << "bypassed from the first frame";
            for (int k = 1; k < 64; ++k) {
                EXPECT_EQ(Bits(out[0][on + k - 1]), Bits(in[0][on + k - 1] * Gain(k))) << "enabled, frame " << k;
                EXPECT_EQ(Bits(out[0][off + k - 1]), Bits(in[0][off + k - 1] * Gain(64 - k)))
                    << "bypassed, frame " << k;
            }
            EXPECT_EQ(Inexact(in[0], out[0], true, on + 63, off), 0u);
            EXPECT_EQ(Inexact(in[0], out[0], false, off + 63, kFrames), 0u);
            if (channels == 2) {
                EXPECT_EQ(Inexact(in[1], out[1], false, 0, kFrames), 0u);
            }
        }
    }
}

TEST(Descriptors, LadspaPluginsAreHardRealTimeInPlaceCapableWithControlsOffByDefault) {
    void* module = dlopen(ModulePath(Format::Ladspa).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(module, "ladspa_descriptor"));
    ASSERT_TRUE(entry);
    const struct {
        unsigned long id;
        const char* label;
        unsigned long ports;
    } expected[] = {{0x50F101, "polflip_stereo", 13}, {0x50F102, "polflip_mono", 4}};
    for (unsigned long i = 0; i < std::size(expected); ++i) {
        const LADSPA_Descriptor* d = entry(i);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->UniqueID, expected[i].id);
        EXPECT_STREQ(d->Label, expected[i].label);
        EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d->Properties));
        EXPECT_FALSE(LADSPA_IS_INPLACE_BROKEN(d->Properties));
        ASSERT_EQ(d->PortCount, expected[i].ports);
        // The toggles, then the delays in whole frames (the stereo plug-in's meter follows).
        const unsigned long channels = 2 - i;
        for (unsigned long p = 2 * channels; p < 4 * channels; ++p) {
            EXPECT_TRUE(LADSPA_IS_PORT_CONTROL(d->PortDescriptors[p]) && LADSPA_IS_PORT_INPUT(d->PortDescriptors[p]));
            const LADSPA_PortRangeHint& hint = d->PortRangeHints[p];
            if (p < 3 * channels) {
                EXPECT_EQ(hint.HintDescriptor, LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0);
            } else {
                EXPECT_EQ(hint.HintDescriptor, LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE |
                                                   LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_0);
                EXPECT_EQ(hint.LowerBound, 0.0f);
                EXPECT_EQ(hint.UpperBound, 3840.0f);
            }
        }
    }
    EXPECT_EQ(entry(2), nullptr);
    dlclose(module);
}

TEST(Descriptors, Lv2PluginsAreStereoThenMonoWithNoExtensionData) {
    void* module = dlopen(ModulePath(Format::Lv2).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry(0) && entry(1));
    EXPECT_STREQ(entry(0)->URI, "urn:polflip:stereo");
    EXPECT_STREQ(entry(1)->URI, "urn:polflip:mono");
    EXPECT_EQ(entry(0)->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
    EXPECT_EQ(entry(2), nullptr);
    dlclose(module);
}

}  // namespace
}  // namespace polflip::test
