#include "process/process_stream.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "frames/frame_io.h"
#include "frames/sample_codecs.h"
#include "audio/sample_format.h"

namespace polflip::host {

namespace {

// Frames per ProcessStream call: a few of the plug-in's sub-requests of 4096 frames, and few
// enough samples that the block's buffers (file bytes, samples, carriers) stay in the
// processor's cache between passes: at 64 Ki samples a block they fell out of a 512 KiB
// second-level cache and the 10-minute 24-bit file took 2.2 times as long.
std::size_t BlockFrames(int channels) {
    const std::size_t frames = std::size_t{1} << 14;
    return std::clamp<std::size_t>(frames / std::size_t(channels), 256, 65536);
}

double FullScale(float v) { return v; }
double FullScale(double v) { return v; }
double FullScale(int32_t v) { return double(v) / 2147483648.0; }

// The host's side of one stream: the interleaved input of the current block, one carrier array
// per channel for the plug-in, and what the pull callback met. Mono and stereo have the channel
// count built in (kChannels), so that their per-sample loops compile to vector code.
template <typename Codec, int kChannels>
class Stream {
public:
    using Sample = typename Codec::Sample;
    static constexpr int K = Codec::kCarriers;

    Stream(Codec codec, SNDFILE* input, const SF_INFO& info, std::size_t channels, std::size_t blockFrames)
        : codec_(codec), input_(input), reader_(input, info), channels_(kChannels ? kChannels : channels), blockFrames_(blockFrames),
          samples_(blockFrames * channels), carriers_(channels), pointers_(channels) {
        for (std::size_t c = 0; c < channels; ++c) {
            carriers_[c].reset(new float[blockFrames * K]);
            pointers_[c] = carriers_[c].get();
        }
    }

    // Pulls one block through the plug-in, checks it into `check` and leaves the output
    // samples, interleaved, in samples(). Returns the frames of the block; 0 at the end.
    // Errors name `inputName`.
    std::size_t Next(const Instance& instance, Verification& check, WaveformCapture* capture, const std::string& inputName);

    bool atEnd() const { return atEnd_; }
    const Sample* samples() const { return samples_.data(); }

    // Nothing may be thrown into the plug-in: a failure is kept for Next to report.
    static uint32_t POLFLIP_CALL Pull(void* context, SampleBlock* block) {
        auto* stream = static_cast<Stream*>(context);
        try {
            return stream->Fill(*block);
        } catch (...) {
            stream->failed_ = true;
            return 0;
        }
    }

private:
    uint32_t Fill(SampleBlock& block);
    void Check(std::size_t frames, Verification& check, WaveformCapture* capture, uint64_t firstFrame);

    Codec codec_;
    SNDFILE* input_;
    FrameReader reader_;
    std::size_t channels_;
    std::size_t blockFrames_;
    std::vector<Sample> samples_;
    std::vector<std::unique_ptr<float[]>> carriers_;
    std::vector<float*> pointers_;
    std::size_t filled_ = 0;   // frames of the current block read so far
    uint64_t framesDone_ = 0;  // frames of the file checked so far
    bool atEnd_ = false;
    std::string error_;        // what the callback met
    bool failed_ = false;      // the callback ran out of memory
};

// The pull callback: reads the frames that the block asks for, at the place its channel
// pointers give, and hands them over as carriers.
template <typename Codec, int kChannels>
uint32_t Stream<Codec, kChannels>::Fill(SampleBlock& block) {
    if (block.requestedFrames <= 0 || atEnd_ || failed_ || !error_.empty()) return 0;
    const std::size_t requested = std::size_t(block.requestedFrames);
    if (!block.channelBegin || std::size_t(block.channelEnd - block.channelBegin) != channels_) {
        error_ = "the plug-in asked for a block of another channel count";
        return 0;
    }
    const std::ptrdiff_t at = block.channelBegin[0] - pointers_[0];
    bool inside = at >= 0 && at % K == 0 && std::size_t(at) / K == filled_ && std::size_t(at) + requested <= blockFrames_ * K;
    for (std::size_t c = 1; inside && c < channels_; ++c) inside = block.channelBegin[c] == pointers_[c] + at;
    if (!inside) {
        error_ = "the plug-in asked for frames outside the host's block or out of order";
        return 0;
    }
    const std::size_t frames = requested / K;
    Sample* samples = samples_.data() + filled_ * channels_;
    const sf_count_t read = reader_.Read(samples, sf_count_t(frames));
    if (read < sf_count_t(frames)) {
        atEnd_ = true;
        if (sf_error(input_) != SF_ERR_NO_ERROR) {
            error_ = std::string("cannot read: ") + sf_strerror(input_);
            return 0;
        }
    }
    const std::size_t got = std::size_t(std::max<sf_count_t>(read, 0));
    const std::size_t channels = kChannels ? kChannels : channels_;
    for (std::size_t c = 0; c < channels; ++c) {
        float* carrier = block.channelBegin[c];
        const Sample* in = samples + c;
        for (std::size_t i = 0; i < got; ++i) codec_.Encode(in[i * channels], carrier + i * K);
    }
    filled_ += got;
    return uint32_t(got * K);
}

template <typename Codec, int kChannels>
std::size_t Stream<Codec, kChannels>::Next(const Instance& instance, Verification& check, WaveformCapture* capture,
                                           const std::string& inputName) {
    filled_ = 0;
    SampleBlock block{};
    block.channelBegin = pointers_.data();
    block.channelEnd = pointers_.data() + channels_;
    block.channelCapacityEnd = block.channelEnd;
    block.requestedFrames = int32_t(blockFrames_ * K);
    const uint32_t delivered = instance.library().ProcessStream(&block, instance.get());
    if (failed_) throw std::bad_alloc();
    if (!error_.empty()) throw HostError(inputName + ": " + error_);
    if (delivered != block.deliveredFrames)
        throw HostError("the plug-in reported " + std::to_string(delivered) + " frames but stored " +
                        std::to_string(block.deliveredFrames));
    // Every frame read must come back: a frame the plug-in drops would be lost from the output.
    if (delivered != filled_ * K)
        throw HostError("the plug-in delivered " + std::to_string(delivered / K) + " of the " +
                        std::to_string(filled_) + " frames read");
    if (filled_ == 0 && !atEnd_) throw HostError("the plug-in stopped pulling before the end of the input");
    Check(filled_, check, capture, framesDone_);
    framesDone_ += filled_;
    return filled_;
}

// One output sample from its carriers, compared with the exact result expected of its input
// sample, in place of the input sample. Branch-free, so that the loops below compile to
// vector code.
template <typename Codec>
inline void CheckSample(const Codec& codec, typename Codec::Sample& sample, const float* carrier, bool flip,
                        uint32_t& mismatches, uint32_t& raised) {
    using Sample = typename Codec::Sample;
    const Sample in = sample;
    bool saturated = false, expectSaturated = false;
    const Sample out = codec.Decode(carrier, in, saturated);
    const Sample negated = codec.Negated(in, expectSaturated);
    mismatches += !Codec::Same(out, flip ? negated : in);
    raised += saturated;
    sample = out;
}

// Output samples from the carriers, in place of the input samples, each compared with the
// exact result expected of its input sample. Mono and stereo go frame by frame, so that the
// interleaved samples are read and written whole; other counts channel by channel.
template <typename Codec, int kChannels>
void Stream<Codec, kChannels>::Check(std::size_t frames, Verification& check, WaveformCapture* capture,
                                     uint64_t firstFrame) {
    const std::size_t channels = kChannels ? kChannels : channels_;
    if (capture) {
        capture->Locate(firstFrame, frames, [&](std::size_t i, std::size_t c) { return FullScale(samples_[i * channels + c]); });
        if (!capture->Overlaps(firstFrame, frames)) capture = nullptr;
    }
    for (std::size_t c = 0; capture && c < channels; ++c)
        capture->Add(c, false, firstFrame, frames, [&](std::size_t i) { return FullScale(samples_[i * channels + c]); });
    // Counted in 32-bit locals: a block holds far fewer samples.
    const Codec codec = codec_;
    Sample* __restrict samples = samples_.data();
    if constexpr (kChannels == 1 || kChannels == 2) {
        const float* __restrict left = pointers_[0];
        const float* __restrict right = pointers_[kChannels - 1];
        const bool flipLeft = check.channels[0].flipped, flipRight = check.channels[kChannels - 1].flipped;
        uint32_t m0 = 0, m1 = 0, r0 = 0, r1 = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            CheckSample(codec, samples[i * kChannels], left + i * K, flipLeft, m0, r0);
            if constexpr (kChannels == 2) CheckSample(codec, samples[i * 2 + 1], right + i * K, flipRight, m1, r1);
        }
        check.channels[0].mismatches += m0, check.channels[0].raised += r0;
        if constexpr (kChannels == 2) check.channels[1].mismatches += m1, check.channels[1].raised += r1;
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            const float* carrier = pointers_[c];
            const bool flip = check.channels[c].flipped;
            uint32_t mismatches = 0, raised = 0;
            for (std::size_t i = 0; i < frames; ++i)
                CheckSample(codec, samples[i * channels + c], carrier + i * K, flip, mismatches, raised);
            check.channels[c].mismatches += mismatches, check.channels[c].raised += raised;
        }
    }
    for (std::size_t c = 0; c < channels; ++c) {
        if (capture) capture->Add(c, true, firstFrame, frames, [&](std::size_t i) { return FullScale(samples_[i * channels + c]); });
        check.channels[c].samples += frames;
    }
}

template <typename Codec, int kChannels>
uint64_t RunStream(Codec codec, const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps) {
    const std::size_t channels = std::size_t(input.info().channels);
    Stream<Codec, kChannels> stream(codec, input.get(), input.info(), channels, BlockFrames(input.info().channels));
    const PluginLibrary& library = instance.library();
    library.SetStreamCallBack(&Stream<Codec, kChannels>::Pull, &stream, instance.get());
    StreamFormatRecord format{};
    format.formatTag = 3;  // IEEE float, as the plug-in receives it
    format.channelCount = uint16_t(std::min<std::size_t>(channels, 0xFFFF));
    library.OpenStream(instance.get(), &format);
    struct Closer {
        const Instance& instance;
        ~Closer() {
            instance.library().CloseStream(instance.get());
            instance.library().SetStreamCallBack(nullptr, nullptr, instance.get());
        }
    } closer{instance};

    const uint64_t total = input.info().frames > 0 ? uint64_t(input.info().frames) : 0;
    ProgressBar progress(taps.inputName, total, taps.quiet);
    FrameWriter writer(output.get(), output.info());
    uint64_t done = 0;
    while (!stream.atEnd()) {
        if (Interrupted()) throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
        const std::size_t frames = stream.Next(instance, *taps.check, taps.capture, taps.inputName);
        errno = 0;
        if (frames && writer.Write(stream.samples(), sf_count_t(frames)) != sf_count_t(frames))
            throw WriteError(taps.outputName, output.get(), errno);
        if (taps.written) taps.written->Add(stream.samples(), frames * channels);
        done += frames;
        progress.Update(done);
        if (taps.progress) taps.progress->Update(done, total);
    }
    return done;
}

template <typename Codec>
uint64_t Run(Codec codec, const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps) {
    switch (input.info().channels) {
        case 1: return RunStream<Codec, 1>(codec, instance, input, output, taps);
        case 2: return RunStream<Codec, 2>(codec, instance, input, output, taps);
        default: return RunStream<Codec, 0>(codec, instance, input, output, taps);
    }
}

}  // namespace

uint64_t StreamThroughPlugin(const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps) {
    const SampleFormat format = ClassifySampleFormat(input.info().format);
    switch (format.kind) {
        case SampleKind::Float: return Run(FloatCodec{}, instance, input, output, taps);
        case SampleKind::Double: return Run(DoubleCodec{}, instance, input, output, taps);
        case SampleKind::Int: break;
    }
    if (format.bits > 24) return Run(SplitIntCodec{}, instance, input, output, taps);
    return Run(IntCodec(format.bits), instance, input, output, taps);
}

}  // namespace polflip::host
