// A block's bytes to the plug-in's carriers, and the carriers it returns back to the output's
// bytes, each checked against the exact result expected of its input sample. Both go a tile of
// samples at a time: a tile is unpacked into a small array that stays in the processor's first
// cache, converted and checked there, and packed, so the block's bytes are read and written once.
// Samples of the sample type's size (floats, doubles, 32-bit integers, in either byte order) are
// read and checked where they lie, without that array; a check in place writes each output
// sample over its input sample in the same pass.
// Header-only so that each loop is compiled for one codec and channel count (kChannels 0: any).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frames/pcm_bytes.h"
#include "frames/sample_codecs.h"

namespace polflip::host {

inline constexpr std::size_t kTileSamples = 1024;

// Frames per tile for this many channels; a scratch array of TileScratch samples holds one.
inline std::size_t TileFrames(std::size_t channels) { return std::max<std::size_t>(1, kTileSamples / channels); }
inline std::size_t TileScratch(std::size_t channels) { return TileFrames(channels) * channels; }

// Whether bytes in `layout` hold samples in the machine's own form of Sample (floats and
// doubles in the machine's order, 32-bit integers, libsndfile's typed buffers): then a tile is
// read from the bytes as they are, without a copy into a scratch array.
template <typename Sample>
inline bool MachineForm(PcmLayout layout) {
    return !layout.swap && layout.bytes == int(sizeof(Sample));
}

// Whether bytes in `layout` hold samples of Sample's size in the other byte order (big-endian
// floats, doubles and 32-bit integers): then a tile is read and written in place, each sample
// turned round as it is taken and put back.
template <typename Sample>
inline bool ReversedForm(PcmLayout layout) {
    return layout.swap && layout.bytes == int(sizeof(Sample));
}

template <typename Sample>
inline Sample Reversed(Sample sample) {
    static_assert(sizeof(Sample) == 4 || sizeof(Sample) == 8);
    if constexpr (sizeof(Sample) == 4) return Bits<Sample>(__builtin_bswap32(Bits<uint32_t>(sample)));
    else return Bits<Sample>(__builtin_bswap64(Bits<uint64_t>(sample)));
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

// The same on a sample as stored, turned round first and back after where kReversed.
template <typename Codec, bool kReversed>
inline void CheckStored(const Codec& codec, typename Codec::Sample& stored, const float* carrier, bool flip,
                        uint32_t& mismatches, uint32_t& raised) {
    if constexpr (kReversed) {
        typename Codec::Sample sample = Reversed(stored);
        CheckSample(codec, sample, carrier, flip, mismatches, raised);
        stored = Reversed(sample);
    } else {
        CheckSample(codec, stored, carrier, flip, mismatches, raised);
    }
}

// One tile's samples, interleaved, into the carriers of each channel. The codec is copied
// into a local and the arrays are restrict-qualified locals, so that nothing in the loop can
// alias them and it compiles to vector code; out of line, since inlined into the stream loop
// the compiler left such loops scalar.
template <typename Codec, int kChannels, bool kReversed = false>
__attribute__((noinline)) void EncodeTile(const Codec& codecIn, const typename Codec::Sample* samplesIn, std::size_t n,
                                          std::size_t channelCount, float* const* carriers, std::size_t offset) {
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    const typename Codec::Sample* __restrict samples = samplesIn;
    const std::size_t channels = kChannels ? kChannels : channelCount;
    for (std::size_t c = 0; c < channels; ++c) {
        float* __restrict carrier = carriers[c] + offset;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (kReversed) codec.Encode(Reversed(samples[i * channels + c]), carrier + i * K);
            else codec.Encode(samples[i * channels + c], carrier + i * K);
        }
    }
}

// Frames [first, first + frames) of a block of interleaved bytes in `layout` into one carrier
// array per channel (Codec::kCarriers floats a frame); `bytes` and `carriers` begin at the
// block's first frame, so that consecutive ranges of one block can go on threads of their own.
template <typename Codec, int kChannels>
void ToCarriers(const Codec& codec, PcmLayout layout, const unsigned char* bytes, std::size_t first, std::size_t frames,
                std::size_t channelCount, float* const* carriers, std::vector<typename Codec::Sample>& scratch) {
    constexpr int K = Codec::kCarriers;
    const std::size_t channels = kChannels ? kChannels : channelCount;
    const std::size_t tile = TileFrames(channels);
    const std::size_t frameBytes = channels * std::size_t(layout.bytes);
    using Sample = typename Codec::Sample;
    if (MachineForm<Sample>(layout)) {
        for (std::size_t at = first; at < first + frames; at += tile)
            EncodeTile<Codec, kChannels>(codec, reinterpret_cast<const Sample*>(bytes + at * frameBytes),
                                         std::min(tile, first + frames - at), channels, carriers, at * K);
        return;
    }
    if (ReversedForm<Sample>(layout)) {
        for (std::size_t at = first; at < first + frames; at += tile)
            EncodeTile<Codec, kChannels, true>(codec, reinterpret_cast<const Sample*>(bytes + at * frameBytes),
                                               std::min(tile, first + frames - at), channels, carriers, at * K);
        return;
    }
    scratch.resize(std::max(scratch.size(), TileScratch(channels)));
    for (std::size_t at = first; at < first + frames; at += tile) {
        const std::size_t n = std::min(tile, first + frames - at);
        Unpack(layout, bytes + at * frameBytes, scratch.data(), n * channels);
        EncodeTile<Codec, kChannels>(codec, scratch.data(), n, channels, carriers, at * K);
    }
}

// What the check of a block found per channel.
struct TileCounts {
    uint32_t mismatches = 0;
    uint32_t raised = 0;
};

// One tile's input samples of a mono or stereo stream replaced by the output samples from the
// carriers, each checked, frame by frame so that the interleaved samples are read and written
// whole. Written so that it compiles to vector code: the codec copied into a local, the arrays
// restrict-qualified locals, the flags plain values, and out of line (see EncodeTile).
template <typename Codec, int kChannels, bool kReversed = false>
__attribute__((noinline)) void CheckFrames(const Codec& codecIn, typename Codec::Sample* samplesIn, std::size_t n,
                                           const float* leftIn, const float* rightIn, bool flipLeft, bool flipRight,
                                           TileCounts* counts) {
    static_assert(kChannels == 1 || kChannels == 2);
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    typename Codec::Sample* __restrict samples = samplesIn;
    const float* __restrict left = leftIn;
    const float* __restrict right = rightIn;
    uint32_t m0 = 0, m1 = 0, r0 = 0, r1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        CheckStored<Codec, kReversed>(codec, samples[i * kChannels], left + i * K, flipLeft, m0, r0);
        if constexpr (kChannels == 2)
            CheckStored<Codec, kReversed>(codec, samples[i * 2 + 1], right + i * K, flipRight, m1, r1);
    }
    counts[0].mismatches += m0, counts[0].raised += r0;
    if constexpr (kChannels == 2) counts[1].mismatches += m1, counts[1].raised += r1;
}

// The same for any channel count, channel by channel.
template <typename Codec, bool kReversed = false>
void CheckChannels(const Codec& codecIn, typename Codec::Sample* samples, std::size_t n, std::size_t channels,
                   const float* const* carriers, std::size_t offset, const bool* flips, TileCounts* counts) {
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    for (std::size_t c = 0; c < channels; ++c) {
        const float* carrier = carriers[c] + offset;
        const bool flip = flips[c];
        uint32_t mismatches = 0, raised = 0;
        for (std::size_t i = 0; i < n; ++i)
            CheckStored<Codec, kReversed>(codec, samples[i * channels + c], carrier + i * K, flip, mismatches, raised);
        counts[c].mismatches += mismatches, counts[c].raised += raised;
    }
}

// The output samples of frames [first, first + frames) of a block from their carriers, each
// checked against its input sample (read again from the input's bytes), packed into the
// output's bytes; `in`, `out` and `carriers` begin at the block's first frame. `flips` and
// `counts` have one entry per channel; the counts are added to (in 32-bit counters: a block
// holds far fewer samples). `in` and `out` may be the same bytes, when both layouts have a
// sample's size: each sample is then checked and replaced in place, in the same pass.
template <typename Codec, int kChannels>
void FromCarriersChecked(const Codec& codec, PcmLayout inLayout, const unsigned char* in, PcmLayout outLayout,
                         unsigned char* out, std::size_t first, std::size_t frames, std::size_t channelCount,
                         const float* const* carriers, const bool* flips, TileCounts* counts,
                         std::vector<typename Codec::Sample>& scratch) {
    constexpr int K = Codec::kCarriers;
    const std::size_t channels = kChannels ? kChannels : channelCount;
    const std::size_t tile = TileFrames(channels);
    const std::size_t inFrameBytes = channels * std::size_t(inLayout.bytes);
    const std::size_t outFrameBytes = channels * std::size_t(outLayout.bytes);
    using Sample = typename Codec::Sample;
    // Both sides in the machine's form: a tile's input samples are copied to their place in the
    // output and replaced there, checked, by the output samples.
    const bool direct = MachineForm<Sample>(inLayout) && MachineForm<Sample>(outLayout);
    // Checked in place with each sample turned round: the input's bytes are the output's.
    const bool reversed = in == out && ReversedForm<Sample>(inLayout) && ReversedForm<Sample>(outLayout);
    scratch.resize(std::max(scratch.size(), TileScratch(channels)));
    for (std::size_t at = first; at < first + frames; at += tile) {
        const std::size_t n = std::min(tile, first + frames - at);
        Sample* samples = scratch.data();
        if (direct || reversed) {
            samples = reinterpret_cast<Sample*>(out + at * outFrameBytes);
            if (in != out) std::memcpy(samples, in + at * inFrameBytes, n * channels * sizeof(Sample));
        } else {
            Unpack(inLayout, in + at * inFrameBytes, samples, n * channels);
        }
        if (reversed) {
            if constexpr (kChannels == 1 || kChannels == 2)
                CheckFrames<Codec, kChannels, true>(codec, samples, n, carriers[0] + at * K,
                                                    carriers[kChannels - 1] + at * K, flips[0], flips[kChannels - 1],
                                                    counts);
            else CheckChannels<Codec, true>(codec, samples, n, channels, carriers, at * K, flips, counts);
            continue;
        }
        if constexpr (kChannels == 1 || kChannels == 2)
            CheckFrames<Codec, kChannels>(codec, samples, n, carriers[0] + at * K, carriers[kChannels - 1] + at * K,
                                          flips[0], flips[kChannels - 1], counts);
        else CheckChannels(codec, samples, n, channels, carriers, at * K, flips, counts);
        if (!direct) Pack(outLayout, samples, out + at * outFrameBytes, n * channels);
    }
}

}  // namespace polflip::host
