// Settings panels and processing on several threads, as hosts run them: the panel's clicks on
// the window's thread while ProcessStream runs on an audio thread, and instances whose panels
// live on threads of their own. Also run under ThreadSanitizer (the native-tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_window.h"
#include "panel_template_values.h"
#include "plugin_library.h"

namespace polflip::test {
namespace {

const PluginApi& api = Plugin();

// One host thread's life with its own window, instance and panel: `clicks` clicks, each
// checked against the flags and the one notification it must post to this thread's window.
struct PanelRun {
    int clicks = 0;
    int wrongFlags = 0;
    int wrongNotifications = 0;
    bool created = false;
    bool destroyed = false;
};

PanelRun RunPanel(int clicks) {
    PanelRun run;
    const Window host = CreateHostWindow();
    EffectInstance* instance = nullptr;
    if (api.Initialize(nullptr, nullptr, nullptr, &instance) != 1) return run;
    const Window panel = reinterpret_cast<Window>(api.CreateSettingsWindow(host, instance));
    run.created = IsWindowAlive(panel);
    int left = 0, right = 0;
    for (int i = 0; run.created && i < clicks; ++i) {
        const bool leftBox = i % 3 != 0;
        Click(DialogItem(panel, leftBox ? kLeftChannel : kRightChannel));
        (leftBox ? left : right) ^= 1;
        ++run.clicks;
        if (instance->flipLeft != left || instance->flipRight != right) ++run.wrongFlags;
        const std::vector<Posted> posted = TakePostedCommands(host);
        if (posted.size() != 1 || posted[0].wParam != kChangeWParam ||
            posted[0].lParam != reinterpret_cast<std::intptr_t>(panel)) {
            ++run.wrongNotifications;
        }
    }
    DestroyHostWindow(host);
    run.destroyed = !IsWindowAlive(panel);
    api.Free(instance);
    return run;
}

TEST(PanelThreads, InstancesWithPanelsOnThreadsOfTheirOwn) {
    constexpr int kThreads = 4, kClicks = 300;
    std::vector<PanelRun> runs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&runs, t] { runs[t] = RunPanel(kClicks); });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_TRUE(runs[t].created);
        EXPECT_EQ(runs[t].clicks, kClicks);
        EXPECT_EQ(runs[t].wrongFlags, 0);
        EXPECT_EQ(runs[t].wrongNotifications, 0) << "each thread gets its own panel's notifications, once";
        EXPECT_TRUE(runs[t].destroyed);
    }
}

// The panel (and LoadPreset) write the flags while ProcessStream reads them. Each call reads
// them once, so a channel of one call is negated over all its frames or over none.
TEST(PanelThreads, ClicksWhileTheAudioThreadProcesses) {
    constexpr uint32_t kFrames = 2 * StreamBlockFrames + 100;
    struct Audio {
        std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
        std::atomic<bool> stop{false};
        int calls = 0, mixed = 0, wrongCounts = 0;
    } audio;
    auto fill = [](void* context, SampleBlock* block) -> uint32_t {
        const uint32_t frames = static_cast<uint32_t>(block->requestedFrames);
        for (uint32_t i = 0; i < frames; ++i) block->channelBegin[0][i] = block->channelBegin[1][i] = 1.0f;
        return frames;
    };
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    ASSERT_EQ(api.SetStreamCallBack(fill, &audio, instance), 1);
    StreamFormatRecord format{3, 2};
    ASSERT_EQ(api.OpenStream(instance, &format), 1);
    const Window host = CreateHostWindow();
    const Window panel = reinterpret_cast<Window>(api.CreateSettingsWindow(host, instance));
    ASSERT_TRUE(IsWindowAlive(panel));

    std::thread audioThread([&] {
        float* channels[2] = {audio.left.data(), audio.right.data()};
        while (!audio.stop.load() || audio.calls < 10) {
            SampleBlock block{0, channels, channels + 2, channels + 2, static_cast<int32_t>(kFrames), 0};
            if (api.ProcessStream(&block, instance) != kFrames) ++audio.wrongCounts;
            ++audio.calls;
            for (const std::vector<float>* channel : {&audio.left, &audio.right}) {
                for (float sample : *channel) {
                    if (sample != channel->front()) {
                        ++audio.mixed;
                        break;
                    }
                }
            }
        }
    });
    for (int i = 0; i < 400; ++i) {
        Click(DialogItem(panel, i % 2 ? kLeftChannel : kRightChannel));
        TakePostedCommands(host);
        // The other calls that may run alongside ProcessStream use the flags too.
        EffectInstance* copy = nullptr;
        if (api.CopySettings(&copy, instance) == 1) api.Free(copy);
        api.SavePreset(nullptr, nullptr, nullptr, instance);
        if (i % 50 == 49) api.LoadPreset(nullptr, nullptr, nullptr, instance);  // no store: clears both
    }
    audio.stop = true;
    audioThread.join();

    EXPECT_GE(audio.calls, 10);
    EXPECT_EQ(audio.wrongCounts, 0);
    EXPECT_EQ(audio.mixed, 0) << "a call negated part of a channel";
    EXPECT_EQ(instance->flipLeft, 0);
    EXPECT_EQ(instance->flipRight, 0);
    DestroyHostWindow(host);
    api.CloseStream(instance);
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
