#include "process/process_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/host_error.h"
#include "cli/interruption.h"
#include "frames/carrier_tiles.h"
#include "frames/data_region.h"
#include "frames/flac_md5.h"
#include "frames/frame_io.h"
#include "frames/range_copy.h"
#include "frames/range_workers.h"
#include "frames/parallel_flac_reader.h"
#include "frames/parallel_flac_writer.h"
#include "frames/read_ahead.h"
#include "frames/write_behind.h"
#include "frames/sample_codecs.h"
#include "audio/sample_format.h"
#include "process/channel_delay.h"

namespace polflip::host {

namespace {

// Frames per ProcessStream call: a few of the plug-in's sub-requests of 4096 frames.
std::size_t CallFrames(int channels) {
    const std::size_t frames = std::size_t{1} << 14;
    return std::clamp<std::size_t>(frames / std::size_t(channels), 256, 65536);
}

// The blocks in line on each side of the stream: the memory stays the blocks' whatever the
// file's length.
constexpr std::size_t kPipeBlocks = 4;

std::size_t PipeBlockFrames(const FrameForm& in, const FrameForm& out, std::size_t callFrames, std::size_t blockBytes) {
    const std::size_t frameBytes = std::max(in.frameBytes(), out.frameBytes());
    return std::max(callFrames, blockBytes / frameBytes);
}

double FullScale(float v) { return v; }
double FullScale(double v) { return v; }
double FullScale(int32_t v) { return double(v) / 2147483648.0; }

// The host's side of one stream: one carrier array per channel for the plug-in, holding a whole
// block of frames, and what the pull callback met. The block's input bytes become carriers and
// the carriers the output's bytes, checked, on several threads; the plug-in pulls the frames
// from carriers already in place, in calls of at most callFrames. Mono and stereo have the
// channel count built in (kChannels), so that their per-sample loops compile to vector code.
template <typename Codec, int kChannels>
class Stream {
public:
    using Sample = typename Codec::Sample;
    static constexpr int K = Codec::kCarriers;

    Stream(Codec codec, const FrameForm& in, const FrameForm& out, std::size_t channels, std::size_t blockFrames,
           std::size_t callFrames, const Verification& check, unsigned threads, BlockPool* pool)
        : codec_(codec),
          in_(in.layout),
          out_(out.layout),
          channels_(kChannels ? kChannels : channels),
          blockFrames_(blockFrames),
          callFrames_(callFrames),
          inFrameBytes_(in.frameBytes()),
          outFrameBytes_(out.frameBytes()),
          workers_(threads),
          carriers_(channels),
          starts_(channels),
          pointers_(channels),
          flips_(new bool[channels]),
          counts_(workers_.threads() * channels),
          scratch_(workers_.threads()) {
        for (std::size_t c = 0; c < channels; ++c) {
            carriers_[c] = BlockPool::Take(pool, blockFrames * K * sizeof(float));
            starts_[c] = reinterpret_cast<float*>(carriers_[c].get());
            flips_[c] = check.channels[c].flipped;
        }
        for (std::vector<Sample>& scratch : scratch_) scratch.resize(TileScratch(channels_));
    }

    // A block of `frames` frames (at most blockFrames) of input bytes at `in` through the
    // plug-in, checked into `check` and packed into `out`. Throws when the plug-in broke the
    // stream's rules; errors name `inputName`.
    void Block(const Instance& instance, const unsigned char* in, std::size_t frames, unsigned char* out,
               Verification& check, WaveformCapture* capture, const std::string& inputName);

    // A copy of a data region in chunks, one at a time per part: part p's carriers are the
    // block's from frame p * partFrames, and its chunk's bytes are changed in place.
    void SplitIntoParts(std::size_t partFrames);
    void PartIn(std::size_t part, const unsigned char* bytes, std::size_t frames) {
        ToCarriers<Codec, kChannels>(codec_, in_, bytes, 0, frames, channels_, partStarts_[part].data(),
                                     scratch_[part]);
    }
    void PartThroughPlugin(const Instance& instance, std::size_t part, std::size_t frames,
                           const std::string& inputName) {
        const std::size_t begin = part * partFrames_, end = begin + frames;
        for (std::size_t first = begin; first < end;)
            first += Call(instance, first, std::min(callFrames_, end - first), inputName);
    }
    void PartOutChecked(std::size_t part, unsigned char* bytes, std::size_t frames);
    // What the parts' checks counted, into `check`, for `frames` frames in all.
    void AddPartCounts(Verification& check, uint64_t frames) const;

    // Nothing may be thrown into the plug-in: a failure is kept for Call to report.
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
    // Parts of a block no smaller than this go to the threads: below it a split costs more than it saves.
    static constexpr std::size_t kLeastPartSamples = std::size_t{1} << 15;

    std::size_t Call(const Instance& instance, std::size_t first, std::size_t frames, const std::string& inputName);
    uint32_t Fill(SampleBlock& block);
    bool Capture(WaveformCapture& capture, bool output, const unsigned char* bytes, std::size_t frames);

    Codec codec_;
    PcmLayout in_, out_;
    std::size_t channels_;
    std::size_t blockFrames_, callFrames_;
    std::size_t inFrameBytes_, outFrameBytes_;
    RangeWorkers workers_;
    std::vector<BlockPool::Bytes> carriers_;  // each channel's floats
    std::vector<float*> starts_;              // each channel's carriers
    std::vector<float*> pointers_;            // where the current call's frames begin in each channel's carriers
    std::unique_ptr<bool[]> flips_;
    std::vector<TileCounts> counts_;                     // channels per part of a split
    std::vector<std::vector<Sample>> scratch_;           // a tile per part of a split
    std::vector<Sample> captured_;                       // a block's samples for the plot
    std::size_t partFrames_ = 0;                         // frames of carriers a part of a region's copy has
    std::vector<std::vector<float*>> partStarts_;        // each part's carriers, per channel
    std::vector<uint64_t> partMismatches_, partRaised_;  // per part and channel, over the whole copy
    std::size_t callLimit_ = 0;  // frames of carriers from the current call's start to the block's end
    std::size_t callSize_ = 0;   // frames of input in the current call
    std::size_t filled_ = 0;     // frames of the current call handed over so far
    uint64_t framesDone_ = 0;    // frames of the file checked so far
    std::string error_;          // what the callback met
    bool failed_ = false;        // the callback ran out of memory
};

// The pull callback: the frames that the block asks for are in place already, at the place its
// channel pointers must give; it hands them over by counting them.
template <typename Codec, int kChannels>
uint32_t Stream<Codec, kChannels>::Fill(SampleBlock& block) {
    if (block.requestedFrames <= 0 || failed_ || !error_.empty()) return 0;
    const std::size_t requested = std::size_t(block.requestedFrames);
    if (!block.channelBegin || std::size_t(block.channelEnd - block.channelBegin) != channels_) {
        error_ = "the plug-in asked for a block of another channel count";
        return 0;
    }
    const std::ptrdiff_t at = block.channelBegin[0] - pointers_[0];
    bool inside =
        at >= 0 && at % K == 0 && std::size_t(at) / K == filled_ && std::size_t(at) + requested <= callLimit_ * K;
    for (std::size_t c = 1; inside && c < channels_; ++c) inside = block.channelBegin[c] == pointers_[c] + at;
    if (!inside) {
        error_ = "the plug-in asked for frames outside the host's block or out of order";
        return 0;
    }
    const std::size_t got = std::min(requested / K, callSize_ - filled_);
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
    capture.Measure(output, frames, sample);
    if (!capture.Overlaps(framesDone_, frames)) return false;
    for (std::size_t c = 0; c < channels; ++c)
        capture.Add(c, output, framesDone_, frames, [&](std::size_t i) { return sample(i, c); });
    return true;
}

// One ProcessStream call over up to `frames` frames of the block from frame `first`; returns
// the frames the plug-in took and gave back.
template <typename Codec, int kChannels>
std::size_t Stream<Codec, kChannels>::Call(const Instance& instance, std::size_t first, std::size_t frames,
                                           const std::string& inputName) {
    for (std::size_t c = 0; c < channels_; ++c) pointers_[c] = starts_[c] + first * K;
    callLimit_ = blockFrames_ - first;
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
        throw HostError(inputName + ": the plug-in reported " + std::to_string(delivered) + " frames but stored " +
                        std::to_string(block.deliveredFrames));
    // Every frame handed over must come back: a frame the plug-in drops would be lost from the output.
    if (delivered != filled_ * K)
        throw HostError(inputName + ": the plug-in delivered " + std::to_string(delivered / K) + " of the " +
                        std::to_string(filled_) + " frames read");
    if (filled_ == 0) throw HostError(inputName + ": the plug-in stopped pulling before the end of the input");
    return filled_;
}

// Each part of the block goes on one thread from its input bytes to its output bytes, so that
// its carriers stay in that core's cache: converted, through the plug-in, checked and packed.
// The plug-in takes the parts in turn, in the order of their frames, one call at a time.
template <typename Codec, int kChannels>
void Stream<Codec, kChannels>::Block(const Instance& instance, const unsigned char* in, std::size_t frames,
                                     unsigned char* out, Verification& check, WaveformCapture* capture,
                                     const std::string& inputName) {
    const std::size_t least = std::max<std::size_t>(1, kLeastPartSamples / channels_);
    float* const* carriers = starts_.data();
    for (TileCounts& c : counts_) c = {};
    std::atomic<std::size_t> turn{0};  // the part whose frames go through the plug-in now
    std::exception_ptr failure;        // what stopped the plug-in's calls, for the caller
    workers_.Run(frames, least, [&](std::size_t begin, std::size_t end, std::size_t part) {
        ToCarriers<Codec, kChannels>(codec_, in_, in, begin, end - begin, channels_, carriers, scratch_[part]);
        for (std::size_t now = turn.load(std::memory_order_acquire); now != part;
             now = turn.load(std::memory_order_acquire))
            turn.wait(now, std::memory_order_acquire);
        if (!failure) {
            try {
                for (std::size_t first = begin; first < end;)
                    first += Call(instance, first, std::min(callFrames_, end - first), inputName);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        turn.store(part + 1, std::memory_order_release);
        turn.notify_all();
        FromCarriersChecked<Codec, kChannels>(codec_, in_, in, out_, out, begin, end - begin, channels_, carriers,
                                              flips_.get(), counts_.data() + part * channels_, scratch_[part]);
    });
    if (failure) std::rethrow_exception(failure);
    for (std::size_t part = 0; part < workers_.threads(); ++part)
        for (std::size_t c = 0; c < channels_; ++c) {
            check.channels[c].mismatches += counts_[part * channels_ + c].mismatches;
            check.channels[c].raised += counts_[part * channels_ + c].raised;
        }
    for (std::size_t c = 0; c < channels_; ++c) check.channels[c].samples += frames;
    // The file's peaks, and the plot's stretch where this block meets it, from the input's and
    // the output's bytes.
    if (capture) {
        Capture(*capture, false, in, frames);
        Capture(*capture, true, out, frames);
    }
    framesDone_ += frames;
}

template <typename Codec, int kChannels>
void Stream<Codec, kChannels>::SplitIntoParts(std::size_t partFrames) {
    const std::size_t parts = workers_.threads();
    partFrames_ = partFrames;
    partStarts_.assign(parts, std::vector<float*>(channels_));
    for (std::size_t part = 0; part < parts; ++part)
        for (std::size_t c = 0; c < channels_; ++c) partStarts_[part][c] = starts_[c] + part * partFrames * K;
    partMismatches_.assign(parts * channels_, 0);
    partRaised_.assign(parts * channels_, 0);
}

template <typename Codec, int kChannels>
void Stream<Codec, kChannels>::PartOutChecked(std::size_t part, unsigned char* bytes, std::size_t frames) {
    TileCounts* counts = counts_.data() + part * channels_;
    for (std::size_t c = 0; c < channels_; ++c) counts[c] = {};
    FromCarriersChecked<Codec, kChannels>(codec_, in_, bytes, out_, bytes, 0, frames, channels_,
                                          partStarts_[part].data(), flips_.get(), counts, scratch_[part]);
    for (std::size_t c = 0; c < channels_; ++c) {
        partMismatches_[part * channels_ + c] += counts[c].mismatches;
        partRaised_[part * channels_ + c] += counts[c].raised;
    }
}

template <typename Codec, int kChannels>
void Stream<Codec, kChannels>::AddPartCounts(Verification& check, uint64_t frames) const {
    for (std::size_t part = 0; part < partStarts_.size(); ++part)
        for (std::size_t c = 0; c < channels_; ++c) {
            check.channels[c].mismatches += partMismatches_[part * channels_ + c];
            check.channels[c].raised += partRaised_[part * channels_ + c];
        }
    for (std::size_t c = 0; c < channels_; ++c) check.channels[c].samples += frames;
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

// The blocks from the reader (a ReadAhead or a ParallelFlacReader) through the stream into the
// writer (a WriteBehind or a ParallelFlacWriter); returns the frames streamed.
template <typename StreamType, typename Reader, typename Writer>
uint64_t StreamBlocks(StreamType& stream, const Instance& instance, Reader& reader, Writer& writer, SNDFILE* output,
                      const FrameForm& inForm, const FrameForm& outForm, uint64_t total, const StreamTaps& taps) {
    using Sample = typename StreamType::Sample;
    ProgressBar progress(taps.inputName, total, taps.quiet);
    std::vector<Sample> scratch;
    uint64_t done = 0;
    // Delayed channels: the plug-in is given the delayed input, and the flip is checked against it.
    std::vector<uint64_t> delays;
    for (const ChannelCheck& c : taps.check->channels) delays.push_back(c.delay);
    // What moves in: zeros; -0.0 on a negated float channel, which the flip makes +0.0.
    std::vector<unsigned char> fill(inForm.frameBytes(), 0);
    if constexpr (std::is_floating_point_v<Sample>) {
        const Sample negativeZero = -Sample(0);
        for (std::size_t c = 0; c < delays.size(); ++c)
            if (taps.check->channels[c].flipped)
                Pack(inForm.layout, &negativeZero, fill.data() + c * inForm.layout.bytes, 1);
    }
    ChannelDelay delay(delays, std::size_t(inForm.layout.bytes), fill);
    std::vector<unsigned char> delayed;
    std::vector<uint64_t> moved(delays.size());
    while (const FrameBlock* in = reader.Next()) {
        FrameBlock* out = writer.Free();
        if (!out) break;
        if (Interrupted())
            throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
        const unsigned char* source = in->bytes.get();
        if (delay.any()) {
            delayed.resize(in->frames * inForm.frameBytes());
            delay.Apply(source, delayed.data(), in->frames);
            delay.Check(source, delayed.data(), in->frames, moved.data());
            source = delayed.data();
        }
        stream.Block(instance, source, in->frames, out->bytes.get(), *taps.check, taps.capture, taps.inputName);
        out->frames = in->frames;
        if (taps.written) AddToDigest(*taps.written, outForm, out->bytes.get(), out->frames, scratch);
        done += in->frames;
        reader.Done(in);
        writer.Submit(out);
        progress.Update(done);
        if (taps.progress) taps.progress->Update(done, total);
    }
    // Ctrl-C during the last block or while the input was waited for ends the run as such.
    if (Interrupted())
        throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
    if (!writer.Finish()) throw WriteError(taps.outputName, output, writer.systemError());
    if (!reader.error().empty()) throw HostError(taps.inputName + ": " + reader.error());
    for (std::size_t c = 0; c < moved.size(); ++c) taps.check->channels[c].mismatches += moved[c];
    return done;
}

// The plug-in's stream open on `stream`'s callback, for the life of this object.
template <typename StreamType>
class PluginStreamOpen {
public:
    PluginStreamOpen(const Instance& instance, StreamType& stream, std::size_t channels) : instance_(instance) {
        const PluginLibrary& library = instance.library();
        library.SetStreamCallBack(&StreamType::Pull, &stream, instance.get());
        StreamFormatRecord format{};
        format.formatTag = 3;  // IEEE float, as the plug-in receives it
        format.channelCount = uint16_t(std::min<std::size_t>(channels, 0xFFFF));
        library.OpenStream(instance.get(), &format);
    }
    ~PluginStreamOpen() {
        instance_.library().CloseStream(instance_.get());
        instance_.library().SetStreamCallBack(nullptr, nullptr, instance_.get());
    }
    PluginStreamOpen(const PluginStreamOpen&) = delete;
    PluginStreamOpen& operator=(const PluginStreamOpen&) = delete;

private:
    const Instance& instance_;
};

// A chunk of the data region: into the carriers of its thread's part, through the plug-in in
// its turn, and checked back into its own bytes.
template <typename StreamType>
class RegionSteps final : public ChunkSteps {
public:
    RegionSteps(StreamType& stream, const Instance& instance, const std::string& inputName)
        : stream_(stream), instance_(instance), inputName_(inputName) {}
    void Before(unsigned worker, const unsigned char* bytes, std::size_t frames) override {
        stream_.PartIn(worker, bytes, frames);
    }
    void InTurn(unsigned worker, std::size_t frames) override {
        stream_.PartThroughPlugin(instance_, worker, frames, inputName_);
    }
    void After(unsigned worker, unsigned char* bytes, std::size_t frames) override {
        stream_.PartOutChecked(worker, bytes, frames);
    }

private:
    StreamType& stream_;
    const Instance& instance_;
    const std::string& inputName_;
};

// Whether the stream may go as a copy of the data region, each thread reading, flipping,
// checking and writing chunks of its own: plain samples of one size on both sides, in files of
// their own, some frames of them, and nothing that needs the frames in one line (a delay,
// the plot, a digest of what is written). POLFLIP_PIPELINE=1 keeps the reading and writing
// threads, to compare the two.
bool RegionCopySuits(const SoundFile& input, const FrameForm& inForm, const FrameForm& outForm, uint64_t total,
                     const StreamTaps& taps) {
    if (const char* pipeline = std::getenv("POLFLIP_PIPELINE"); pipeline && std::string(pipeline) == "1") return false;
    bool delayed = false;
    for (const ChannelCheck& c : taps.check->channels) delayed = delayed || c.delay != 0;
    return inForm.raw && outForm.raw && inForm.layout.bytes == outForm.layout.bytes && total > 0 &&
           taps.outputFd >= 0 && input.bytesFd() >= 0 && !taps.capture && !taps.written && !delayed;
}

// The stream as a copy of the data region (see RegionCopySuits); none, with both files'
// positions back at their first frame, where the input's or the output's samples cannot be placed.
template <typename Codec, int kChannels>
std::optional<uint64_t> StreamRegion(Codec codec, const Instance& instance, SoundFile& input, SoundFile& output,
                                     const FrameForm& inForm, const FrameForm& outForm, std::size_t callFrames,
                                     std::size_t chunkFrames, unsigned threadsAsked, const StreamTaps& taps) {
    const std::size_t channels = std::size_t(input.info().channels);
    const uint64_t total = uint64_t(input.info().frames);
    const std::optional<uint64_t> inStart = InputSamplesAt(input.header(), input.bytesFd(), total, inForm.frameBytes());
    if (!inStart || !LibsndfileReadsTheSame(input.get(), input.bytesFd(), *inStart, total, inForm)) return std::nullopt;
    const std::optional<uint64_t> outStart = BeginOutputSamples(output.get(), taps.outputFd, outForm);
    if (!outStart) return std::nullopt;
    const unsigned threads = std::max(1u, threadsAsked);
    Stream<Codec, kChannels> stream(codec, inForm, outForm, channels, threads * chunkFrames, callFrames, *taps.check,
                                    threads, taps.share.pool);
    stream.SplitIntoParts(chunkFrames);
    const PluginStreamOpen open(instance, stream, channels);
    RegionSteps steps(stream, instance, taps.inputName);
    RangeCopyPlan plan;
    plan.inFd = input.bytesFd(), plan.inStart = *inStart;
    plan.outFd = taps.outputFd, plan.outStart = *outStart;
    plan.frames = total, plan.frameBytes = inForm.frameBytes(), plan.chunkFrames = chunkFrames;
    plan.threads = threads, plan.pool = taps.share.pool;
    ProgressBar progress(taps.inputName, total, taps.quiet);
    const RangeCopyEnd end = CopyRanges(plan, steps, [&](uint64_t done) {
        progress.Update(done);
        if (taps.progress) taps.progress->Update(done, total);
        return !Interrupted();
    });
    if (end.stopped || Interrupted())
        throw InterruptionError(taps.inputName + ": interrupted; " + taps.outputName + " left as it was");
    if (end.failure) std::rethrow_exception(end.failure);
    if (end.writeError) throw WriteError(taps.outputName, nullptr, end.writeError);
    if (end.readError) throw HostError(SystemMessage(taps.inputName, "cannot read", end.readError));
    if (end.inputEnded) throw HostError(taps.inputName + ": cannot read: the file ended before its declared samples");
    errno = 0;
    if (!EndOutputSamples(output.get(), taps.outputFd, *outStart, total, outForm))
        throw WriteError(taps.outputName, output.get(), errno);
    stream.AddPartCounts(*taps.check, total);
    return total;
}

template <typename Codec, int kChannels>
uint64_t RunStream(Codec codec, const Instance& instance, SoundFile& input, SoundFile& output, const StreamTaps& taps) {
    using Sample = typename Codec::Sample;
    const std::size_t channels = std::size_t(input.info().channels);
    const FrameForm inForm = ReadForm(input.get(), input.info(), SampleTypeOf<Sample>());
    const FrameForm outForm = WriteForm(output.get(), output.info(), SampleTypeOf<Sample>());
    const std::size_t callFrames = CallFrames(input.info().channels);
    const uint64_t total = input.info().frames > 0 ? uint64_t(input.info().frames) : 0;
    std::size_t blockFrames = PipeBlockFrames(inForm, outForm, callFrames, taps.share.blockBytes);
    // A file of one block has no block to overlap with another: it is read, flipped and written
    // on this thread alone, in a block of its own length.
    const bool oneBlock = total > 0 && total <= blockFrames;
    if (RegionCopySuits(input, inForm, outForm, total, taps))
        if (const std::optional<uint64_t> done =
                StreamRegion<Codec, kChannels>(codec, instance, input, output, inForm, outForm, callFrames,
                                               oneBlock ? std::max(callFrames, std::size_t(total)) : blockFrames,
                                               oneBlock ? 1 : taps.share.threads, taps))
            return *done;
    if (oneBlock) blockFrames = std::max(callFrames, std::size_t(total));
    Stream<Codec, kChannels> stream(codec, inForm, outForm, channels, blockFrames, callFrames, *taps.check,
                                    oneBlock ? 1 : taps.share.threads, taps.share.pool);
    const PluginStreamOpen open(instance, stream, channels);

    // Reading, flipping and writing run at once: the input is read ahead and the output written
    // behind on threads of their own, each alone with its file until the stream ends.
    const std::size_t inLine = taps.share.behind && !oneBlock ? kPipeBlocks : 0;
    auto through = [&](auto& reader) -> uint64_t {
        // The encoders take libsndfile's integer form: a stream carried in floats keeps libsndfile's conversion.
        if (outForm.type == SampleType::Int32 &&
            ParallelFlacWriter::Suits(output.info(), taps.outputFd, total, taps.share.encoders)) {
            ParallelFlacWriter writer(output.get(), taps.outputFd, output.info(), blockFrames, taps.share.encoders);
            if (writer.ready()) {
                const uint64_t done =
                    StreamBlocks(stream, instance, reader, writer, nullptr, inForm, outForm, total, taps);
                // libsndfile's close rewrites its header as if no frame was written: the totals go in after it.
                output.Close();
                if (!writer.Seal()) throw WriteError(taps.outputName, nullptr, writer.systemError());
                return done;
            }
        }
        WriteBehind writer(output.get(), outForm, blockFrames, inLine, taps.share.pool);
        return StreamBlocks(stream, instance, reader, writer, output.get(), inForm, outForm, total, taps);
    };
    // A FLAC input of a named file is decoded in ranges on several threads; libsndfile's reads
    // are left unused.
    if (IsFlac(input.info().format) && inForm.type == SampleType::Int32 && !oneBlock && taps.share.threads >= 2)
        if (std::unique_ptr<ParallelFlacReader> flac = ParallelFlacReader::Open(
                taps.inputFd, input.info().channels, ClassifySampleFormat(input.info().format).bits, blockFrames,
                taps.share.threads, taps.share.pool))
            return through(*flac);
    // libFLAC fills a lost frame with silence: what libsndfile decodes is held against the MD5 stored.
    std::optional<FlacMd5Check> md5;
    if (IsFlac(input.info().format) && inForm.type == SampleType::Int32 && !inForm.raw)
        md5 = FlacMd5Check::Of(input.bytesFd());
    ReadAhead reader(input.get(), inForm, blockFrames, inLine, taps.share.pool, std::move(md5));
    return through(reader);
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

StreamShare ShareOfMachine(unsigned filesAtOnce) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned files = std::max(1u, filesAtOnce);
    StreamShare share;
    share.threads = std::clamp(cores / files, 1u, 4u);
    share.encoders = std::clamp(cores / files, 1u, 8u);
    share.behind = cores >= 2 * files;
    if (files > cores)
        share.blockBytes = std::max<std::size_t>(std::size_t{64} << 10, share.blockBytes * cores / files);
    return share;
}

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
