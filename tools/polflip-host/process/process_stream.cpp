#include "process/process_stream.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "frames/carrier_tiles.h"
#include "frames/frame_io.h"
#include "frames/read_ahead.h"
#include "frames/write_behind.h"
#include "frames/sample_codecs.h"
#include "audio/sample_format.h"

namespace polflip::host {

namespace {

// Frames per ProcessStream call: a few of the plug-in's sub-requests of 4096 frames, and few
// enough samples that the carriers stay in the processor's cache between the host's pass that
// fills them, the plug-in's, and the host's pass that checks them.
std::size_t CallFrames(int channels) {
    const std::size_t frames = std::size_t{1} << 14;
    return std::clamp<std::size_t>(frames / std::size_t(channels), 256, 65536);
}

// Bytes of a block read ahead or written behind, and the blocks in line on each side: large
// reads and writes cost the kernel far less per byte than the 32 KiB and 64 KiB ones of a
// libsndfile loop, and the memory stays the blocks' whatever the file's length.
constexpr std::size_t kPipeBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kPipeBlocks = 4;

std::size_t PipeBlockFrames(const FrameForm& in, const FrameForm& out, std::size_t callFrames) {
    const std::size_t frameBytes = std::max(in.frameBytes(), out.frameBytes());
    return std::max(callFrames, kPipeBlockBytes / frameBytes);
}

double FullScale(float v) { return v; }
double FullScale(double v) { return v; }
double FullScale(int32_t v) { return double(v) / 2147483648.0; }

// The host's side of one stream: the input bytes of the current call, one carrier array per
// channel for the plug-in, and what the pull callback met. Mono and stereo have the channel
// count built in (kChannels), so that their per-sample loops compile to vector code.
template <typename Codec, int kChannels>
class Stream {
public:
    using Sample = typename Codec::Sample;
    static constexpr int K = Codec::kCarriers;

    Stream(Codec codec, const FrameForm& in, const FrameForm& out, std::size_t channels, std::size_t callFrames,
           const Verification& check)
        : codec_(codec), in_(in.layout), out_(out.layout), channels_(kChannels ? kChannels : channels),
          callFrames_(callFrames), inFrameBytes_(in.frameBytes()), outFrameBytes_(out.frameBytes()),
          carriers_(channels), pointers_(channels), flips_(new bool[channels]), counts_(channels) {
        for (std::size_t c = 0; c < channels; ++c) {
            carriers_[c].reset(new float[callFrames * K]);
            pointers_[c] = carriers_[c].get();
            flips_[c] = check.channels[c].flipped;
        }
    }

    // One ProcessStream call over up to `frames` (at most callFrames) frames of input bytes at
    // `in`: the frames the plug-in pulls are flipped by it, checked into `check` and packed
    // into `out`. Returns the frames done; throws when the plug-in broke the stream's rules.
    // Errors name `inputName`.
    std::size_t Next(const Instance& instance, const unsigned char* in, std::size_t frames, unsigned char* out,
                     Verification& check, WaveformCapture* capture, const std::string& inputName);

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
    bool Capture(WaveformCapture& capture, bool output, const unsigned char* bytes, std::size_t frames);

    Codec codec_;
    PcmLayout in_, out_;
    std::size_t channels_;
    std::size_t callFrames_;
    std::size_t inFrameBytes_, outFrameBytes_;
    std::vector<std::unique_ptr<float[]>> carriers_;
    std::vector<float*> pointers_;
    std::unique_ptr<bool[]> flips_;
    std::vector<TileCounts> counts_;
    std::vector<Sample> scratch_;
    std::vector<Sample> captured_;  // a call's samples for the plot
    const unsigned char* call_ = nullptr;  // the input bytes of the current call
    std::size_t callSize_ = 0;  // and its frames
    std::size_t filled_ = 0;    // frames of the current call handed over so far
    uint64_t framesDone_ = 0;   // frames of the file checked so far
    std::string error_;         // what the callback met
    bool failed_ = false;       // the callback ran out of memory
};

// The pull callback: hands the frames that the block asks for over as carriers, at the place
// its channel pointers give.
template <typename Codec, int kChannels>
uint32_t Stream<Codec, kChannels>::Fill(SampleBlock& block) {
    if (block.requestedFrames <= 0 || failed_ || !error_.empty()) return 0;
    const std::size_t requested = std::size_t(block.requestedFrames);
    if (!block.channelBegin || std::size_t(block.channelEnd - block.channelBegin) != channels_) {
        error_ = "the plug-in asked for a block of another channel count";
        return 0;
    }
    const std::ptrdiff_t at = block.channelBegin[0] - pointers_[0];
    bool inside = at >= 0 && at % K == 0 && std::size_t(at) / K == filled_ && std::size_t(at) + requested <= callFrames_ * K;
    for (std::size_t c = 1; inside && c < channels_; ++c) inside = block.channelBegin[c] == pointers_[c] + at;
    if (!inside) {
        error_ = "the plug-in asked for frames outside the host's block or out of order";
        return 0;
    }
    const std::size_t got = std::min(requested / K, callSize_ - filled_);
    ToCarriers<Codec, kChannels>(codec_, in_, call_ + filled_ * inFrameBytes_, got, channels_, block.channelBegin,
                                 scratch_);
    filled_ += got;
    return uint32_t(got * K);
}

template <typename Codec, int kChannels>
bool Stream<Codec, kChannels>::Capture(WaveformCapture& capture, bool output, const unsigned char* bytes,
                                       std::size_t frames) {
    const std::size_t channels = channels_;
    captured_.resize(frames * channels);
    Unpack(output ? out_ : in_, bytes, captured_.data(), frames * channels);
    auto sample = [&](std::size_t i, std::size_t c) { return FullScale(captured_[i * channels + c]); };
    if (!output) capture.Locate(framesDone_, frames, sample);
    if (!capture.Overlaps(framesDone_, frames)) return false;
    for (std::size_t c = 0; c < channels; ++c)
        capture.Add(c, output, framesDone_, frames, [&](std::size_t i) { return sample(i, c); });
    return true;
}

template <typename Codec, int kChannels>
std::size_t Stream<Codec, kChannels>::Next(const Instance& instance, const unsigned char* in, std::size_t frames,
                                           unsigned char* out, Verification& check, WaveformCapture* capture,
                                           const std::string& inputName) {
    call_ = in;
    callSize_ = frames;
    filled_ = 0;
    SampleBlock block{};
    block.channelBegin = pointers_.data();
    block.channelEnd = pointers_.data() + channels_;
    block.channelCapacityEnd = block.channelEnd;
    block.requestedFrames = int32_t(frames * K);
    const uint32_t delivered = instance.library().ProcessStream(&block, instance.get());
    if (failed_) throw std::bad_alloc();
    if (!error_.empty()) throw HostError(inputName + ": " + error_);
    if (delivered != block.deliveredFrames)
        throw HostError("the plug-in reported " + std::to_string(delivered) + " frames but stored " +
                        std::to_string(block.deliveredFrames));
    // Every frame handed over must come back: a frame the plug-in drops would be lost from the output.
    if (delivered != filled_ * K)
        throw HostError("the plug-in delivered " + std::to_string(delivered / K) + " of the " +
                        std::to_string(filled_) + " frames read");
    if (filled_ == 0) throw HostError("the plug-in stopped pulling before the end of the input");
    // The plot's stretch, where this call meets it, from the input's and the output's bytes.
    if (capture) capture = Capture(*capture, false, in, filled_) ? capture : nullptr;
    for (TileCounts& c : counts_) c = {};
    FromCarriersChecked<Codec, kChannels>(codec_, in_, in, out_, out, filled_, channels_, pointers_.data(), flips_.get(),
                                          counts_.data(), scratch_);
    for (std::size_t c = 0; c < channels_; ++c) {
        check.channels[c].mismatches += counts_[c].mismatches;
        check.channels[c].raised += counts_[c].raised;
        check.channels[c].samples += filled_;
    }
    if (capture) Capture(*capture, true, out, filled_);
    framesDone_ += filled_;
    return filled_;
}

// The digest of a written block in the sample type (a raw block is unpacked a tile at a time).
template <typename Sample>
void AddToDigest(SampleDigest& digest, const FrameForm& form, const unsigned char* bytes, std::size_t frames,
                 std::vector<Sample>& scratch) {
    const std::size_t samples = frames * std::size_t(form.channels);
    if (!form.raw) {
        digest.Add(reinterpret_cast<const Sample*>(bytes), samples);
        return;
    }
    scratch.resize(std::max(scratch.size(), kTileSamples));
    for (std::size_t first = 0; first < samples; first += kTileSamples) {
        const std::size_t n = std::min(kTileSamples, samples - first);
        Unpack(form.layout, bytes + first * std::size_t(form.layout.bytes), scratch.data(), n);
        digest.Add(scratch.data(), n);
    }
}

template <typename Codec, int kChannels>
uint64_t RunStream(Codec codec, const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps) {
    using Sample = typename Codec::Sample;
    const std::size_t channels = std::size_t(input.info().channels);
    const FrameForm inForm = ReadForm(input.get(), input.info(), SampleTypeOf<Sample>());
    const FrameForm outForm = WriteForm(output.get(), output.info(), SampleTypeOf<Sample>());
    const std::size_t callFrames = CallFrames(input.info().channels);
    const std::size_t blockFrames = PipeBlockFrames(inForm, outForm, callFrames);
    Stream<Codec, kChannels> stream(codec, inForm, outForm, channels, callFrames, *taps.check);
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
    // Reading, flipping and writing run at once: the input is read ahead and the output written
    // behind on threads of their own, each alone with its file until the stream ends.
    ReadAhead reader(input.get(), inForm, blockFrames, kPipeBlocks);
    ReadBackAsWritten* const following = taps.following;
    WriteBehind writer(output.get(), outForm, blockFrames, kPipeBlocks,
                       following ? std::function<void()>([following] { following->Grown(); }) : nullptr);
    std::vector<Sample> scratch;
    uint64_t done = 0;
    while (const FrameBlock* in = reader.Next()) {
        FrameBlock* out = writer.Free();
        if (!out) break;
        for (std::size_t at = 0; at < in->frames;) {
            if (Interrupted()) throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
            const std::size_t frames = std::min(callFrames, in->frames - at);
            at += stream.Next(instance, in->bytes.get() + at * inForm.frameBytes(), frames,
                              out->bytes.get() + at * outForm.frameBytes(), *taps.check, taps.capture, taps.inputName);
        }
        out->frames = in->frames;
        if (taps.written) AddToDigest(*taps.written, outForm, out->bytes.get(), out->frames, scratch);
        done += in->frames;
        reader.Done(in);
        writer.Submit(out);
        progress.Update(done);
        if (taps.progress) taps.progress->Update(done, total);
    }
    // Ctrl-C during the last block or while the input was waited for ends the run as such.
    if (Interrupted()) throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
    if (!writer.Finish()) throw WriteError(taps.outputName, output.get(), writer.systemError());
    if (!reader.error().empty()) throw HostError(taps.inputName + ": " + reader.error());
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
