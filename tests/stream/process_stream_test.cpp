// ProcessStream through the loaded library, with a host callback that records every pull.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin_library.h"

namespace polflip::test {
namespace {

const PluginApi& api = Plugin();
constexpr float kUntouched = 1234.5f;

struct Pull {
    bool hostBlock;                  // the host's own block, not one built by the library
    std::vector<std::ptrdiff_t> at;  // each channel pointer's frame offset in the host's array
    int32_t requested;
    uint32_t deliveredBefore;  // the block's deliveredFrames when the callback ran
    int32_t streamRequested;   // the stream record's requestedFrames then
};

// A host: channel arrays, a block over them, and a callback that fills what it is asked for
// with frame numbers (1, 2, ...) and reports the scripted counts.
class Host {
public:
    Host(std::size_t channels, std::size_t capacity) : arrays_(channels, std::vector<float>(capacity, kUntouched)) {
        for (auto& a : arrays_) pointers_.push_back(a.data());
        block.channelBegin = pointers_.empty() ? nullptr : pointers_.data();
        block.channelEnd = block.channelBegin ? block.channelBegin + pointers_.size() : nullptr;
        block.channelCapacityEnd = block.channelEnd;
        EXPECT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
        EXPECT_EQ(api.SetStreamCallBack(&CallBack, this, instance), 1);
        StreamFormatRecord format{3, 2};
        EXPECT_EQ(api.OpenStream(instance, &format), 1);
    }
    ~Host() {
        api.CloseStream(instance);
        api.Free(instance);
    }

    uint32_t Process(int32_t requested) {
        block.requestedFrames = requested;
        block.deliveredFrames = 0xDEADBEEF;
        return api.ProcessStream(&block, instance);
    }
    float Sample(std::size_t channel, std::size_t frame) const { return arrays_[channel][frame]; }
    // The stream record starts with a SampleBlock (polflip.h).
    const SampleBlock& Stream() const { return *reinterpret_cast<const SampleBlock*>(instance->streamBuffers); }

    SampleBlock block{};
    EffectInstance* instance = nullptr;
    std::vector<uint32_t> script;  // the count each pull reports; past its end, what was asked
    std::vector<Pull> pulls;
    bool overReport = false;  // report twice what was asked, having filled only that

private:
    static uint32_t POLFLIP_CALL CallBack(void* context, SampleBlock* b) {
        auto* host = static_cast<Host*>(context);
        Pull pull{b == &host->block, {}, b->requestedFrames, b->deliveredFrames, host->Stream().requestedFrames};
        const std::size_t channels = b->channelBegin ? b->channelEnd - b->channelBegin : 0;
        for (std::size_t c = 0; c < channels; ++c) pull.at.push_back(b->channelBegin[c] - host->pointers_[c]);
        const std::size_t k = host->pulls.size();
        host->pulls.push_back(pull);
        const uint32_t asked = b->requestedFrames > 0 ? b->requestedFrames : 0;
        const uint32_t count = k < host->script.size() ? host->script[k] : asked;
        const uint32_t filled = count < asked ? count : asked;
        for (std::size_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < filled; ++i) b->channelBegin[c][i] = static_cast<float>(pull.at[c] + i + 1);
        }
        return host->overReport ? 2 * asked + 1 : count;
    }

    std::vector<std::vector<float>> arrays_;
    std::vector<float*> pointers_;
};

struct SplitCase {
    int32_t requested;
    std::vector<uint32_t> script;
    std::vector<std::pair<std::ptrdiff_t, int32_t>> pulls;  // (first frame, frames asked)
    uint32_t result;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, PullsInBlocksAndStopsAtAShortDelivery) {
    const SplitCase& c = GetParam();
    Host host(2, 12000);
    host.instance->flipLeft = 1;
    host.script = c.script;
    EXPECT_EQ(host.Process(c.requested), c.result);
    EXPECT_EQ(host.block.deliveredFrames, c.result);
    ASSERT_EQ(host.pulls.size(), c.pulls.size());
    uint32_t previous = 0;
    for (std::size_t k = 0; k < c.pulls.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "pull " << k);
        const Pull& pull = host.pulls[k];
        EXPECT_EQ(pull.hostBlock, c.requested <= StreamBlockFrames) << "only small requests use the host's block";
        EXPECT_EQ(pull.at, (std::vector<std::ptrdiff_t>{c.pulls[k].first, c.pulls[k].first}));
        EXPECT_EQ(pull.requested, c.pulls[k].second);
        EXPECT_EQ(pull.streamRequested, c.pulls[k].second) << "the stream record holds each request";
        if (!pull.hostBlock) {
            EXPECT_EQ(pull.deliveredBefore, previous) << "the sub-block carries the last count";
        }
        previous = k < c.script.size() ? c.script[k] : c.pulls[k].second;
    }
    if (!host.pulls.empty()) {
        EXPECT_EQ(host.Stream().requestedFrames, c.pulls.back().second);
    }
    for (std::size_t i = 0; i < 12000; ++i) {
        if (i < c.result) {
            ASSERT_EQ(host.Sample(0, i), -static_cast<float>(i + 1)) << "frame " << i;
            ASSERT_EQ(host.Sample(1, i), static_cast<float>(i + 1)) << "frame " << i;
        } else {
            ASSERT_EQ(host.Sample(0, i), kUntouched) << "frame " << i << " lies past the delivery";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SplitTest,
    testing::Values(SplitCase{0, {}, {}, 0},                                               // 0 asks nothing
                    SplitCase{-5, {}, {}, 0},                                              // 1 negative
                    SplitCase{100, {}, {{0, 100}}, 100},                                   // 2
                    SplitCase{4096, {}, {{0, 4096}}, 4096},                                // 3
                    SplitCase{4097, {}, {{0, 4096}, {4096, 1}}, 4097},                     // 4
                    SplitCase{8192, {}, {{0, 4096}, {4096, 4096}}, 8192},                  // 5
                    SplitCase{10000, {}, {{0, 4096}, {4096, 4096}, {8192, 1808}}, 10000},  // 6
                    SplitCase{10000, {4096, 100}, {{0, 4096}, {4096, 4096}}, 4196},        // 7
                    SplitCase{10000, {0}, {{0, 4096}}, 0},                                 // 8
                    SplitCase{10000, {4096, 4096, 1000}, {{0, 4096}, {4096, 4096}, {8192, 1808}}, 9192},  // 9
                    SplitCase{100, {40}, {{0, 100}}, 40}));  // 10 short, direct

// Split requests on blocks of many channels: every channel pointer of every sub-block points
// into its own host array at the sub-request's first frame, and nothing is negated.
TEST(ProcessStream, SplitsBlocksOfAnyChannelCount) {
    for (const std::size_t channels : {3, 8, 9, 40}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Host host(channels, 9000);
        host.instance->flipLeft = 1;
        host.instance->flipRight = 1;
        EXPECT_EQ(host.Process(9000), 9000u);
        ASSERT_EQ(host.pulls.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(host.pulls[k].at, std::vector<std::ptrdiff_t>(channels, k * StreamBlockFrames)) << "pull " << k;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            EXPECT_EQ(host.Sample(c, 0), 1.0f);
            EXPECT_EQ(host.Sample(c, 8999), 9000.0f);
        }
    }
}

// A callback that claims more than it was asked for counts as delivering what it was asked:
// nothing past the request is negated or reported.
TEST(ProcessStream, NeverTrustsACountBeyondTheRequest) {
    for (int32_t requested : {-3, 0, 100, 4096, 10000}) {
        SCOPED_TRACE(testing::Message() << "requested " << requested);
        Host host(2, 12000);
        host.instance->flipLeft = 1;
        host.instance->flipRight = 1;
        host.overReport = true;
        const uint32_t expected = requested > 0 ? requested : 0;
        EXPECT_EQ(host.Process(requested), expected);
        EXPECT_EQ(host.block.deliveredFrames, expected);
        EXPECT_EQ(host.Sample(0, expected), kUntouched);
        EXPECT_EQ(host.Sample(1, expected), kUntouched);
    }
}

// Callbacks that rewrite the block they were handed. Whatever they do to it, the library
// negates exactly the frames and channels that the host asked for, from the host's arrays, and
// nothing beyond them: guard floats after each array and a decoy array that no channel
// pointer of the host names stay as they were.
enum class Rewrite { RaiseRequest, CountDownWhileFilling, WidenChannels, RedirectChannel };

struct HostileCase {
    Rewrite rewrite;
    int32_t requested;
};

class HostileCallBack : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileCallBack, ChangesNothingThatIsNegated) {
    const HostileCase c = GetParam();
    constexpr std::size_t kGuard = 64;
    struct Context {
        Rewrite rewrite;
        float* decoy;
    };
    std::vector<float> samples(c.requested + kGuard, kUntouched), decoy(c.requested + kGuard, kUntouched);
    float* pointers[2] = {samples.data(), decoy.data()};  // the host's block has one channel
    Context context{c.rewrite, decoy.data()};
    auto callBack = [](void* ctx, SampleBlock* b) -> uint32_t {
        auto* hostile = static_cast<Context*>(ctx);
        const int32_t asked = b->requestedFrames;
        float* channel = b->channelBegin[0];
        for (int32_t i = 0; i < asked; ++i) {
            channel[i] = static_cast<float>(i + 1);
            if (hostile->rewrite == Rewrite::CountDownWhileFilling) --b->requestedFrames;
        }
        switch (hostile->rewrite) {
            case Rewrite::RaiseRequest: b->requestedFrames = 4 * asked; return 4 * asked;
            case Rewrite::CountDownWhileFilling: return asked;
            case Rewrite::WidenChannels:
                b->channelEnd = b->channelBegin + 2;
                b->channelCapacityEnd = b->channelEnd;
                return asked;
            case Rewrite::RedirectChannel: b->channelBegin[0] = hostile->decoy; return asked;
        }
        return 0;
    };
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    instance->flipRight = 1;
    api.SetStreamCallBack(callBack, &context, instance);
    StreamFormatRecord format{3, 1};
    api.OpenStream(instance, &format);
    SampleBlock block{0, pointers, pointers + 1, pointers + 1, c.requested, 0};
    const uint32_t result = api.ProcessStream(&block, instance);
    api.CloseStream(instance);
    api.Free(instance);

    EXPECT_EQ(result, static_cast<uint32_t>(c.requested));
    EXPECT_EQ(block.deliveredFrames, result);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Each pull numbers its frames from 1; pulls start every StreamBlockFrames frames.
        const float filled = static_cast<float>(i % StreamBlockFrames + 1);
        const bool requested = i < static_cast<std::size_t>(c.requested);
        ASSERT_EQ(samples[i], requested ? -filled : kUntouched) << "frame " << i;
    }
    for (std::size_t i = 0; i < decoy.size(); ++i) ASSERT_EQ(decoy[i], kUntouched) << "decoy frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, HostileCallBack,
    testing::Values(HostileCase{Rewrite::RaiseRequest, 16}, HostileCase{Rewrite::RaiseRequest, 5000},
                    HostileCase{Rewrite::CountDownWhileFilling, 16}, HostileCase{Rewrite::CountDownWhileFilling, 5000},
                    HostileCase{Rewrite::WidenChannels, 16}, HostileCase{Rewrite::WidenChannels, 5000},
                    HostileCase{Rewrite::RedirectChannel, 16}, HostileCase{Rewrite::RedirectChannel, 5000}));

struct FlagCase {
    std::size_t channels;
    uint8_t left, right;
    std::vector<bool> flipped;  // per channel
};

class FlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, NegatesTheSelectedChannelsOverTheDeliveredFrames) {
    const FlagCase& c = GetParam();
    Host host(c.channels, 64);
    host.instance->flipLeft = c.left;
    host.instance->flipRight = c.right;
    host.script = {40};
    EXPECT_EQ(host.Process(64), 40u);
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
        for (std::size_t i = 0; i < 64; ++i) {
            const float filled = static_cast<float>(i + 1);
            const float expected = i >= 40 ? kUntouched : c.flipped[ch] ? -filled : filled;
            ASSERT_EQ(host.Sample(ch, i), expected) << "channel " << ch << " frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, FlagTest,
                         testing::Values(FlagCase{2, 0, 1, {false, true}}, FlagCase{2, 1, 0, {true, false}},
                                         FlagCase{2, 1, 1, {true, true}}, FlagCase{2, 0, 0, {false, false}},
                                         FlagCase{1, 1, 1, {true}}, FlagCase{1, 0, 1, {false}},
                                         FlagCase{3, 1, 1, {false, false, false}},
                                         FlagCase{2, 2, 2, {false, false}}));  // only 1 means flip

// Both channel pointers of the host's block name one array: it is negated once per channel,
// so it ends as the callback filled it, whether the two flips run apart or as one pass.
TEST(ProcessStream, TwoChannelsOnOneArrayAreNegatedTwice) {
    for (const int32_t requested : {64, 5000}) {
        SCOPED_TRACE(testing::Message() << "requested " << requested);
        std::vector<float> samples(requested + 16, kUntouched);
        float* pointers[2] = {samples.data(), samples.data()};
        auto fill = [](void*, SampleBlock* b) -> uint32_t {
            for (int32_t i = 0; i < b->requestedFrames; ++i) b->channelBegin[0][i] = static_cast<float>(i + 1);
            return static_cast<uint32_t>(b->requestedFrames);
        };
        EffectInstance* instance = nullptr;
        ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
        instance->flipLeft = 1;
        instance->flipRight = 1;
        api.SetStreamCallBack(fill, nullptr, instance);
        StreamFormatRecord format{3, 2};
        api.OpenStream(instance, &format);
        SampleBlock block{0, pointers, pointers + 2, pointers + 2, requested, 0};
        EXPECT_EQ(api.ProcessStream(&block, instance), static_cast<uint32_t>(requested));
        api.CloseStream(instance);
        api.Free(instance);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool inside = i < static_cast<std::size_t>(requested);
            ASSERT_EQ(samples[i], inside ? static_cast<float>(i % StreamBlockFrames + 1) : kUntouched) << "frame " << i;
        }
    }
}

TEST(ProcessStream, ABlockWithoutChannelsReportsTheCallbacksCount) {
    Host host(0, 0);
    host.instance->flipLeft = 1;
    host.script = {17};
    EXPECT_EQ(host.Process(17), 17u);
    EXPECT_EQ(host.block.deliveredFrames, 17u);
}

// The flip is exact for every bit pattern, whatever the FPU's modes.
TEST(ProcessStream, FlipsTheSignBitOfEveryValue) {
    const uint32_t patterns[] = {
        0x3F000000u,  // 0.5
        0x80000000u,  // -0.0
        0x00000000u,  // +0.0
        0x7F800000u,  // +inf
        0x00000001u,  // smallest denormal
        0x807FFFFFu,  // largest negative denormal
        0x7FC00001u,  // quiet NaN with a payload
        0x7F800001u,  // signalling NaN
        0xFFA5A5A5u,  // negative signalling NaN
    };
    const std::size_t n = sizeof patterns / sizeof patterns[0];
    struct Context {
        const uint32_t* patterns;
        std::size_t n;
    } context{patterns, n};
    auto fill = [](void* ctx, SampleBlock* b) -> uint32_t {
        auto* c = static_cast<Context*>(ctx);
        for (std::size_t i = 0; i < c->n; ++i) std::memcpy(&b->channelBegin[0][i], &c->patterns[i], 4);
        return static_cast<uint32_t>(c->n);
    };
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    api.SetStreamCallBack(fill, &context, instance);
    StreamFormatRecord format{3, 1};
    api.OpenStream(instance, &format);
    std::vector<float> samples(n);
    float* channel = samples.data();
    SampleBlock block{0, &channel, &channel + 1, &channel + 1, static_cast<int32_t>(n), 0};
    ASSERT_EQ(api.ProcessStream(&block, instance), n);
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], 4);
        EXPECT_EQ(bits, patterns[i] ^ 0x80000000u) << "pattern " << i;
    }
    EXPECT_EQ(samples[0], -0.5f);
    api.CloseStream(instance);
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
