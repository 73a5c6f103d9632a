// Bytes per second through ProcessStream, two channels, with a callback that delivers at once,
// beside the same bytes flipped by a loop compiled for this machine (the memory's limit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plugin_library.h"

void FlipSignsForThisMachine(float* samples, std::size_t count);

namespace {

using polflip::test::Plugin;

uint32_t POLFLIP_CALL DeliverAtOnce(void*, SampleBlock* block) { return static_cast<uint32_t>(block->requestedFrames); }

// An instance with an open stereo stream over two host arrays of `frames` floats.
class StereoStream {
public:
    StereoStream(std::size_t frames, int flipped) : left_(frames, 0.25f), right_(frames, -0.5f) {
        api_.Initialize(nullptr, nullptr, nullptr, &instance_);
        instance_->flipLeft = flipped >= 1;
        instance_->flipRight = flipped >= 2;
        api_.SetStreamCallBack(&DeliverAtOnce, nullptr, instance_);
        StreamFormatRecord format{3, 2};
        api_.OpenStream(instance_, &format);
        channels_[0] = left_.data();
        channels_[1] = right_.data();
        block_ = SampleBlock{0, channels_, channels_ + 2, channels_ + 2, static_cast<int32_t>(frames), 0};
    }
    ~StereoStream() {
        api_.CloseStream(instance_);
        api_.Free(instance_);
    }
    uint32_t Process() { return api_.ProcessStream(&block_, instance_); }
    // The same work as Process with both channels flipped, by the yardstick loop.
    void FlipWithTheLoop() {
        FlipSignsForThisMachine(left_.data(), left_.size());
        FlipSignsForThisMachine(right_.data(), right_.size());
    }

private:
    const polflip::test::PluginApi& api_ = Plugin();
    EffectInstance* instance_ = nullptr;
    std::vector<float> left_, right_;
    float* channels_[2] = {};
    SampleBlock block_{};
};

// Arguments: frames per block, then which channels flip (0 none, 1 left, 2 both).
void BM_ProcessStream(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    StereoStream stream(frames, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.Process());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * 2 * sizeof(float)));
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

// ProcessStream flipping both channels in place and the loop doing the same to the same
// arrays, in alternating batches of about 2 MiB of samples each, so that both meet the same
// machine state. The time reported is ProcessStream's per batch; `stream_ns` and `loop_ns` are
// per call, and `of_the_loop` is the loop's time over ProcessStream's (above 1: ProcessStream
// is faster).
void BM_ProcessStreamBesideTheLoop(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 18) / frames);
    StereoStream stream(frames, 2);
    Clock::duration streamTime{}, loopTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t k = 0; k < batch; ++k) {
            benchmark::DoNotOptimize(stream.Process());
            benchmark::ClobberMemory();
        }
        const auto between = Clock::now();
        for (std::size_t k = 0; k < batch; ++k) {
            stream.FlipWithTheLoop();
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        streamTime += between - start;
        loopTime += end - between;
        state.SetIterationTime(std::chrono::duration<double>(between - start).count());
    }
    const double calls = static_cast<double>(state.iterations() * batch);
    state.counters["stream_ns"] = std::chrono::duration<double, std::nano>(streamTime).count() / calls;
    state.counters["loop_ns"] = std::chrono::duration<double, std::nano>(loopTime).count() / calls;
    state.counters["of_the_loop"] = std::chrono::duration<double>(loopTime) / std::chrono::duration<double>(streamTime);
    state.SetBytesProcessed(static_cast<int64_t>(calls * static_cast<double>(frames * 2 * sizeof(float))));
}

constexpr int64_t kFrames[] = {64, 256, 4096, 10000, 1 << 20};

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
BENCHMARK(BM_ProcessStreamBesideTheLoop)->Apply(LimitArguments)->ArgNames({"frames"})->UseManualTime();

BENCHMARK_MAIN();
