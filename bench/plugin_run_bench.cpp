// The plug-ins' run() per block, as a host calls it: LV2 stereo and mono, LADSPA stereo and
// mono, every channel flipping, buffers of one block each, separate or in place, aligned to 64
// bytes or 16 past it; beside the plain loop built for this machine over the same samples and,
// where Debian's swh-plugins is installed, its mono LADSPA inverter (id 1429), a peer of the
// mono plug-ins.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

void FlipSignsForThisMachine(float* samples, std::size_t count);
void FlipSignsCopyForThisMachine(const float* in, float* out, std::size_t count);

namespace {

constexpr const char* kPeerInverter = "/usr/lib/ladspa/inv_1429.so";

void* Symbol(const char* module, const char* name) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    return handle ? dlsym(handle, name) : nullptr;
}

// One instance of a plug-in, its audio ports in port order (inputs, then outputs). The timed
// loop calls the descriptor's run as a host does, with nothing between. Its toggles are on, its
// delays and (stereo) its meter as set here before Load.
struct Instance {
    float delay = 0, meter = 0, readings[4] = {};
    std::uint32_t channels = 0;
    void* handle = nullptr;
    void (*lv2Run)(LV2_Handle, uint32_t) = nullptr;
    void (*ladspaRun)(LADSPA_Handle, unsigned long) = nullptr;
    std::function<void(std::uint32_t, float*)> connect;
    std::function<void()> cleanup;

    void Run(std::uint32_t frames) const {
        if (lv2Run) lv2Run(handle, frames);
        else ladspaRun(handle, frames);
    }
};

enum Plugin { kLv2Stereo, kLv2Mono, kLadspaStereo, kLadspaMono, kPeerMono };

float on = 1.0f;

// Our plug-ins' control ports after the audio: the toggles, "enabled" (LV2), the delays, then
// (stereo) the meter's switch and its readings.
template <typename Connect>
void ConnectControls(Instance& out, bool lv2, Connect connect) {
    std::uint32_t p = 2 * out.channels;
    for (std::uint32_t c = 0; c < out.channels; ++c) connect(p++, &on);
    if (lv2) connect(p++, &on);
    for (std::uint32_t c = 0; c < out.channels; ++c) connect(p++, &out.delay);
    if (out.channels == 2) {
        connect(p++, &out.meter);
        for (float& r : out.readings) connect(p++, &r);
    }
}

bool Load(Plugin which, Instance& out) {
    if (which == kLv2Stereo || which == kLv2Mono) {
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(Symbol(POLFLIP_LV2_MODULE, "lv2_descriptor"));
        const LV2_Descriptor* d = entry ? entry(which == kLv2Stereo ? 0 : 1) : nullptr;
        const LV2_Feature* const none[] = {nullptr};
        LV2_Handle h = d ? d->instantiate(d, 48000, POLFLIP_LV2_BUNDLE "/", none) : nullptr;
        if (!h) return false;
        out.channels = which == kLv2Stereo ? 2 : 1;
        out.connect = [d, h](std::uint32_t p, float* data) { d->connect_port(h, p, data); };
        out.handle = h;
        out.lv2Run = d->run;
        out.cleanup = [d, h] { d->cleanup(h); };
        ConnectControls(out, true, [d, h](std::uint32_t p, float* data) { d->connect_port(h, p, data); });
        d->activate(h);
        return true;
    }
    const char* module = which == kPeerMono ? kPeerInverter : POLFLIP_LADSPA_MODULE;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(Symbol(module, "ladspa_descriptor"));
    const LADSPA_Descriptor* d = entry ? entry(which == kLadspaStereo ? 0 : which == kLadspaMono ? 1 : 0) : nullptr;
    if (!d || (which == kPeerMono && d->UniqueID != 1429)) return false;
    LADSPA_Handle h = d->instantiate(d, 48000);
    if (!h) return false;
    out.channels = which == kLadspaStereo ? 2 : 1;
    out.connect = [d, h](std::uint32_t p, float* data) { d->connect_port(h, p, data); };
    out.handle = h;
    out.ladspaRun = d->run;
    out.cleanup = [d, h] { d->cleanup(h); };
    if (which == kPeerMono) {
        for (unsigned long p = 2; p < d->PortCount; ++p) d->connect_port(h, p, &on);
    } else {
        ConnectControls(out, false, [d, h](std::uint32_t p, float* data) { d->connect_port(h, p, data); });
    }
    if (d->activate) d->activate(h);
    return true;
}

constexpr const char* kNames[] = {"LV2 stereo", "LV2 mono", "LADSPA stereo", "LADSPA mono", "swh inverter 1429"};

// The buffers of one block: `count` of `frames` floats in one arena, each starting `skew` bytes
// past a 64-byte boundary (hosts that align their buffers give 0; 16 is where a 16-byte aligned
// heap may put them), 1 KiB past a 4 KiB one, so that no buffer's loads wait on stores to
// another at the same address modulo 4 KiB.
class Buffers {
public:
    Buffers(std::size_t count, std::size_t frames, std::size_t skew)
        : stride_((frames * sizeof(float) + 4095) / 4096 * 4096 + 1024),
          arena_(static_cast<unsigned char*>(std::aligned_alloc(4096, count * stride_ + 4096))),
          skew_(skew) {
        for (std::size_t b = 0; b < count; ++b) std::fill_n((*this)[b], frames, 0.25f);
    }
    ~Buffers() { std::free(arena_); }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    float* operator[](std::size_t b) { return reinterpret_cast<float*>(arena_ + b * stride_ + skew_); }

private:
    std::size_t stride_;
    unsigned char* arena_;
    std::size_t skew_;
};

// How the outputs are wired: apart from the inputs, in place, or each on the other channel's
// input (the cross-wired path, stereo only).
enum Wiring { kSeparate, kInPlace, kSwapped };

// Arguments: the plug-in, frames per block, the wiring, the buffers' skew.
void BM_PluginRun(benchmark::State& state) {
    const auto which = static_cast<Plugin>(state.range(0));
    const auto frames = static_cast<std::uint32_t>(state.range(1));
    const auto wiring = static_cast<Wiring>(state.range(2));
    state.SetLabel(kNames[which]);
    Instance plugin;
    if (!Load(which, plugin)) return state.SkipWithError("plug-in not found");
    Buffers buffers(2 * plugin.channels, frames, std::size_t(state.range(3)));
    auto input = [&](std::uint32_t c) { return buffers[c]; };
    auto output = [&](std::uint32_t c) {
        return wiring == kSeparate ? buffers[plugin.channels + c] : buffers[wiring == kInPlace ? c : 1 - c];
    };
    for (std::uint32_t c = 0; c < plugin.channels; ++c) {
        plugin.connect(c, input(c));
        plugin.connect(plugin.channels + c, output(c));
    }
    plugin.Run(frames);  // the first run after activation takes the toggles at once
    if (plugin.lv2Run) {
        for (auto _ : state) {
            plugin.lv2Run(plugin.handle, frames);
            benchmark::ClobberMemory();
        }
    } else {
        for (auto _ : state) {
            plugin.ladspaRun(plugin.handle, frames);
            benchmark::ClobberMemory();
        }
    }
    // Every output is the exact flip (on the inputs' buffers: flipped once per run).
    const std::size_t runs = static_cast<std::size_t>(state.iterations()) + 1;
    const float want = wiring != kSeparate && runs % 2 == 0 ? 0.25f : -0.25f;
    for (std::uint32_t c = 0; c < plugin.channels; ++c)
        if (!std::all_of(output(c), output(c) + frames, [&](float x) { return x == want; }))
            state.SkipWithError("wrong output");
    plugin.cleanup();
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// What the stereo LV2 plug-in's features cost: `feature` 0 none (the run above), 1 the meter
// on, 2 a delay of 100 frames on both channels; separate buffers aligned to 64 bytes, the
// toggles on, every output checked.
void BM_PluginFeatures(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const auto feature = state.range(1);
    state.SetLabel(feature == 0 ? "LV2 stereo" : feature == 1 ? "LV2 stereo, meter on" : "LV2 stereo, delay 100");
    Instance plugin;
    plugin.meter = feature == 1 ? 1.0f : 0.0f;
    plugin.delay = feature == 2 ? 100.0f : 0.0f;
    if (!Load(kLv2Stereo, plugin)) return state.SkipWithError("plug-in not found");
    Buffers buffers(4, frames, 0);
    for (std::uint32_t c = 0; c < 2; ++c) {
        plugin.connect(c, buffers[c]);
        plugin.connect(2 + c, buffers[2 + c]);
    }
    plugin.Run(frames);
    for (auto _ : state) {
        plugin.lv2Run(plugin.handle, frames);
        benchmark::ClobberMemory();
    }
    for (std::uint32_t c = 2; c < 4 && frames > 100; ++c)
        if (!std::all_of(buffers[c], buffers[c] + frames, [](float x) { return x == -0.25f; }))
            state.SkipWithError("wrong output");
    // The meter reads the left channel 5 ms back: a second in, it has the whole window.
    const double heard = double(state.iterations() + 1) * frames;
    if (feature == 1 && heard > 48000 && plugin.readings[3] != 1)
        state.SkipWithError("the meter does not read in polarity");
    plugin.cleanup();
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// The plain loop over the same samples in the same buffers: `channels` of them, separate (0)
// or in place (1).
void BM_PlainLoop(benchmark::State& state) {
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const auto frames = static_cast<std::size_t>(state.range(1));
    const bool inPlace = state.range(2) != 0;
    Buffers buffers(2 * channels, frames, std::size_t(state.range(3)));
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (inPlace) {
                FlipSignsForThisMachine(buffers[c], frames);
            } else {
                FlipSignsCopyForThisMachine(buffers[c], buffers[channels + c], frames);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

constexpr std::int64_t kBlocks[] = {64, 256, 1024, 4096};

void PluginArguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t skew : {0, 16})
        for (std::int64_t frames : kBlocks)
            for (std::int64_t wiring : {kSeparate, kInPlace, kSwapped})
                for (std::int64_t which : {kLv2Stereo, kLadspaStereo, kLv2Mono, kLadspaMono, kPeerMono})
                    if (wiring != kSwapped || which == kLv2Stereo || which == kLadspaStereo)
                        b->Args({which, frames, wiring, skew});
}

void LoopArguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t skew : {0, 16})
        for (std::int64_t frames : kBlocks)
            for (std::int64_t inPlace : {0, 1})
                for (std::int64_t channels : {2, 1}) b->Args({channels, frames, inPlace, skew});
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Apply(LoopArguments)->ArgNames({"channels", "frames", "wiring", "skew"});
BENCHMARK(BM_PluginRun)->Apply(PluginArguments)->ArgNames({"plugin", "frames", "wiring", "skew"});
BENCHMARK(BM_PluginFeatures)->ArgsProduct({{64, 256, 1024, 4096}, {0, 1, 2}})->ArgNames({"frames", "feature"});

BENCHMARK_MAIN();
