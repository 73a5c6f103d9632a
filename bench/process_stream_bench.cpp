// Bytes per second through ProcessStream, two channels, with a callback that delivers at once,
// beside the same bytes flipped by a loop compiled for this machine (the memory's limit).
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin_library.h"

void FlipSignsForThisMachine(float* samples, std::size_t count);

namespace {

using polflip::test::Plugin;

uint32_t POLFLIP_CALL DeliverAtOnce(void*, SampleBlock* block) {
    return static_cast<uint32_t>(block->requestedFrames);
}

// Arguments: frames per block, then which channels flip (0 none, 1 left, 2 both).
void BM_ProcessStream(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto& api = Plugin();
    EffectInstance* instance = nullptr;
    api.Initialize(nullptr, nullptr, nullptr, &instance);
    instance->flipLeft = state.range(1) >= 1;
    instance->flipRight = state.range(1) >= 2;
    api.SetStreamCallBack(&DeliverAtOnce, nullptr, instance);
    StreamFormatRecord format{3, 2};
    api.OpenStream(instance, &format);
    std::vector<float> left(frames, 0.25f), right(frames, -0.5f);
    float* channels[] = {left.data(), right.data()};
    SampleBlock block{0, channels, channels + 2, channels + 2, static_cast<int32_t>(frames), 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(api.ProcessStream(&block, instance));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * 2 * sizeof(float)));
    api.CloseStream(instance);
    api.Free(instance);
}

void BM_MachineLimit(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> left(frames, 0.25f), right(frames, -0.5f);
    for (auto _ : state) {
        FlipSignsForThisMachine(left.data(), frames);
        FlipSignsForThisMachine(right.data(), frames);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * 2 * sizeof(float)));
}

constexpr int64_t kFrames[] = {256, 4096, 10000, 1 << 20};

void StreamArguments(benchmark::internal::Benchmark* b) {
    for (int64_t frames : kFrames)
        for (int64_t flags : {2, 1, 0}) b->Args({frames, flags});
}

void LimitArguments(benchmark::internal::Benchmark* b) {
    for (int64_t frames : kFrames) b->Arg(frames);
}

}  // namespace

BENCHMARK(BM_MachineLimit)->Apply(LimitArguments);
BENCHMARK(BM_ProcessStream)->Apply(StreamArguments)->ArgNames({"frames", "flipped"});

BENCHMARK_MAIN();
