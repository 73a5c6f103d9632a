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
#include <type_traits>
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

// How a tile's samples are held where they are read and checked: as the codec's samples
// themselves, or turned round.
template <typename Sample>
struct AsIs {
    using Stored = Sample;
    static Sample Load(Stored stored) { return stored; }
    static Stored Store(Sample sample) { return sample; }
};

template <typename Sample>
struct TurnedRound {
    using Stored = Sample;
    static Sample Load(Stored stored) { return Reversed(stored); }
    static Stored Store(Sample sample) { return Reversed(sample); }
};

// The same on a sample as stored in Form.
template <typename Codec, typename Form>
inline void CheckStored(const Codec& codec, typename Form::Stored& stored, const float* carrier, bool flip,
                        uint32_t& mismatches, uint32_t& raised) {
    typename Codec::Sample sample = Form::Load(stored);
    CheckSample(codec, sample, carrier, flip, mismatches, raised);
    stored = Form::Store(sample);
}

// One tile's samples, interleaved, into the carriers of each channel. The codec is copied
// into a local and the arrays are restrict-qualified locals, so that nothing in the loop can
// alias them and it compiles to vector code; out of line, since inlined into the stream loop
// the compiler left such loops scalar.
template <typename Codec, int kChannels, typename Form = AsIs<typename Codec::Sample>>
__attribute__((noinline)) void EncodeTile(const Codec& codecIn, const typename Form::Stored* samplesIn, std::size_t n,
                                          std::size_t channelCount, float* const* carriers, std::size_t offset) {
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    const typename Form::Stored* __restrict samples = samplesIn;
    const std::size_t channels = kChannels ? kChannels : channelCount;
    for (std::size_t c = 0; c < channels; ++c) {
        float* __restrict carrier = carriers[c] + offset;
        for (std::size_t i = 0; i < n; ++i) codec.Encode(Form::Load(samples[i * channels + c]), carrier + i * K);
    }
}

// What the check of a block found per channel.
struct TileCounts {
    uint32_t mismatches = 0;
    uint32_t raised = 0;
};

// 16-bit samples of a mono or stereo stream taken two to a 32-bit word: a stereo frame, or two
// mono frames. Each half is the top half of the codec's left-justified sample, exactly as Unpack
// and Pack convert it; the loops work on 32-bit lanes only and so compile to vector code, as
// those of 32-bit samples do, with no scratch array between the bytes and the carriers.
template <typename Codec, int kChannels>
inline constexpr bool Words16Suit = std::is_same_v<Codec, IntCodec> && (kChannels == 1 || kChannels == 2);

template <bool kSwap>
struct Words16 {
    // The word with each half in the machine's byte order; its own inverse.
    static uint32_t Machine(uint32_t word) {
        return kSwap ? ((word >> 8) & 0x00FF00FFu) | ((word << 8) & 0xFF00FF00u) : word;
    }
    static int32_t Low(uint32_t word) { return int32_t(word << 16); }
    static int32_t High(uint32_t word) { return int32_t(word & 0xFFFF0000u); }
    static uint32_t Word(int32_t low, int32_t high) {
        return Machine((uint32_t(low) >> 16) | (uint32_t(high) & 0xFFFF0000u));
    }
};

// The carriers a word's half steps over: a stereo word's halves go to two channels, a mono
// word's to two frames of one.
template <int kChannels>
inline constexpr std::size_t kWordStep = kChannels == 2 ? 1 : 2;

template <int kChannels, bool kSwap>
__attribute__((noinline)) void EncodeWords16(IntCodec codec, const uint32_t* wordsIn, std::size_t n, float* lowIn,
                                             float* highIn) {
    using W = Words16<kSwap>;
    constexpr std::size_t kStep = kWordStep<kChannels>;
    const uint32_t* __restrict words = wordsIn;
    float* __restrict low = lowIn;
    float* __restrict high = highIn;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t word = W::Machine(words[i]);
        codec.Encode(W::Low(word), low + i * kStep);
        codec.Encode(W::High(word), high + i * kStep);
    }
}

template <int kChannels, bool kSwap>
__attribute__((noinline)) void CheckWords16(IntCodec codec, uint32_t* wordsIn, std::size_t n, const float* lowIn,
                                            const float* highIn, bool flipLow, bool flipHigh, uint32_t* found) {
    using W = Words16<kSwap>;
    constexpr std::size_t kStep = kWordStep<kChannels>;
    uint32_t* __restrict words = wordsIn;
    const float* __restrict low = lowIn;
    const float* __restrict high = highIn;
    uint32_t m0 = 0, m1 = 0, r0 = 0, r1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t word = W::Machine(words[i]);
        int32_t a = W::Low(word), b = W::High(word);
        CheckSample(codec, a, low + i * kStep, flipLow, m0, r0);
        CheckSample(codec, b, high + i * kStep, flipHigh, m1, r1);
        words[i] = W::Word(a, b);
    }
    found[0] = m0, found[1] = r0, found[2] = m1, found[3] = r1;
}

inline bool WordAligned(const void* at) { return reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0; }

// The frames of a tile of 16-bit bytes at `bytes` (frame `at` of the carriers) done as words:
// none where the bytes are not aligned for them, all but an odd mono frame at the end otherwise.
template <int kChannels>
std::size_t EncodeWords16Tile(IntCodec codec, bool swap, const unsigned char* bytes, std::size_t n,
                              float* const* carriers, std::size_t at) {
    if (!WordAligned(bytes)) return 0;
    const std::size_t words = kChannels == 2 ? n : n / 2;
    float* low = carriers[0] + at;
    float* high = kChannels == 2 ? carriers[1] + at : low + 1;
    const auto* from = reinterpret_cast<const uint32_t*>(bytes);
    if (swap) EncodeWords16<kChannels, true>(codec, from, words, low, high);
    else EncodeWords16<kChannels, false>(codec, from, words, low, high);
    return words * (3 - kChannels);
}

// The same for the check: the input's words are copied to the output's bytes (unless they are
// the same bytes) and checked and replaced there.
template <int kChannels>
std::size_t CheckWords16Tile(IntCodec codec, bool swap, const unsigned char* in, unsigned char* out, std::size_t n,
                             const float* const* carriers, std::size_t at, const bool* flips, TileCounts* counts) {
    if (!WordAligned(in) || !WordAligned(out)) return 0;
    const std::size_t words = kChannels == 2 ? n : n / 2;
    auto* to = reinterpret_cast<uint32_t*>(out);
    if (in != out) std::memcpy(to, in, words * sizeof(uint32_t));
    const float* low = carriers[0] + at;
    const float* high = kChannels == 2 ? carriers[1] + at : low + 1;
    const bool flipHigh = flips[kChannels - 1];
    uint32_t found[4];
    if (swap) CheckWords16<kChannels, true>(codec, to, words, low, high, flips[0], flipHigh, found);
    else CheckWords16<kChannels, false>(codec, to, words, low, high, flips[0], flipHigh, found);
    counts[0].mismatches += found[0], counts[0].raised += found[1];
    counts[kChannels - 1].mismatches += found[2], counts[kChannels - 1].raised += found[3];
    return words * (3 - kChannels);
}

// Frames [first, first + frames) of samples lying in Form at `bytes` into the carriers, a tile
// at a time.
template <typename Codec, int kChannels, typename Form>
void EncodeTiles(const Codec& codec, const unsigned char* bytes, std::size_t first, std::size_t frames,
                 std::size_t channels, float* const* carriers) {
    constexpr int K = Codec::kCarriers;
    const std::size_t tile = TileFrames(channels);
    const std::size_t frameBytes = channels * sizeof(typename Form::Stored);
    for (std::size_t at = first; at < first + frames; at += tile)
        EncodeTile<Codec, kChannels, Form>(codec,
                                           reinterpret_cast<const typename Form::Stored*>(bytes + at * frameBytes),
                                           std::min(tile, first + frames - at), channels, carriers, at * K);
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
    if (MachineForm<Sample>(layout))
        return EncodeTiles<Codec, kChannels, AsIs<Sample>>(codec, bytes, first, frames, channels, carriers);
    if (ReversedForm<Sample>(layout))
        return EncodeTiles<Codec, kChannels, TurnedRound<Sample>>(codec, bytes, first, frames, channels, carriers);
    scratch.resize(std::max(scratch.size(), TileScratch(channels)));
    for (std::size_t at = first; at < first + frames; at += tile) {
        const std::size_t n = std::min(tile, first + frames - at);
        std::size_t done = 0;
        if constexpr (Words16Suit<Codec, kChannels>)
            if (layout.bytes == 2)
                done = EncodeWords16Tile<kChannels>(codec, layout.swap, bytes + at * frameBytes, n, carriers, at);
        if (done == n) continue;
        Unpack(layout, bytes + (at + done) * frameBytes, scratch.data(), (n - done) * channels);
        EncodeTile<Codec, kChannels>(codec, scratch.data(), n - done, channels, carriers, (at + done) * K);
    }
}

// One tile's input samples of a mono or stereo stream replaced by the output samples from the
// carriers, each checked, frame by frame so that the interleaved samples are read and written
// whole. Written so that it compiles to vector code: the codec copied into a local, the arrays
// restrict-qualified locals, the flags plain values, and out of line (see EncodeTile).
template <typename Codec, int kChannels, typename Form = AsIs<typename Codec::Sample>>
__attribute__((noinline)) void CheckFrames(const Codec& codecIn, typename Form::Stored* samplesIn, std::size_t n,
                                           const float* leftIn, const float* rightIn, bool flipLeft, bool flipRight,
                                           TileCounts* counts) {
    static_assert(kChannels == 1 || kChannels == 2);
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    typename Form::Stored* __restrict samples = samplesIn;
    const float* __restrict left = leftIn;
    const float* __restrict right = rightIn;
    uint32_t m0 = 0, m1 = 0, r0 = 0, r1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        CheckStored<Codec, Form>(codec, samples[i * kChannels], left + i * K, flipLeft, m0, r0);
        if constexpr (kChannels == 2)
            CheckStored<Codec, Form>(codec, samples[i * 2 + 1], right + i * K, flipRight, m1, r1);
    }
    counts[0].mismatches += m0, counts[0].raised += r0;
    if constexpr (kChannels == 2) counts[1].mismatches += m1, counts[1].raised += r1;
}

// The same for any channel count, channel by channel.
template <typename Codec, typename Form = AsIs<typename Codec::Sample>>
void CheckChannels(const Codec& codecIn, typename Form::Stored* samples, std::size_t n, std::size_t channels,
                   const float* const* carriers, std::size_t offset, const bool* flips, TileCounts* counts) {
    constexpr int K = Codec::kCarriers;
    const Codec codec = codecIn;
    for (std::size_t c = 0; c < channels; ++c) {
        const float* carrier = carriers[c] + offset;
        const bool flip = flips[c];
        uint32_t mismatches = 0, raised = 0;
        for (std::size_t i = 0; i < n; ++i)
            CheckStored<Codec, Form>(codec, samples[i * channels + c], carrier + i * K, flip, mismatches, raised);
        counts[c].mismatches += mismatches, counts[c].raised += raised;
    }
}

// One tile of samples stored in Form checked and replaced where they lie.
template <typename Codec, int kChannels, typename Form>
inline void CheckTile(const Codec& codec, typename Form::Stored* samples, std::size_t n, std::size_t channels,
                      const float* const* carriers, std::size_t offset, const bool* flips, TileCounts* counts) {
    if constexpr (kChannels == 1 || kChannels == 2)
        CheckFrames<Codec, kChannels, Form>(codec, samples, n, carriers[0] + offset, carriers[kChannels - 1] + offset,
                                            flips[0], flips[kChannels - 1], counts);
    else CheckChannels<Codec, Form>(codec, samples, n, channels, carriers, offset, flips, counts);
}

// Frames [first, first + frames) whose output bytes hold samples in Form: the input's bytes of
// each tile are copied there (unless they are the same bytes) and checked and replaced in place.
template <typename Codec, int kChannels, typename Form>
void CheckTiles(const Codec& codec, const unsigned char* in, unsigned char* out, std::size_t first, std::size_t frames,
                std::size_t channels, const float* const* carriers, const bool* flips, TileCounts* counts) {
    constexpr int K = Codec::kCarriers;
    using Stored = typename Form::Stored;
    const std::size_t tile = TileFrames(channels);
    const std::size_t frameBytes = channels * sizeof(Stored);
    for (std::size_t at = first; at < first + frames; at += tile) {
        const std::size_t n = std::min(tile, first + frames - at);
        auto* samples = reinterpret_cast<Stored*>(out + at * frameBytes);
        if (in != out) std::memcpy(samples, in + at * frameBytes, n * frameBytes);
        CheckTile<Codec, kChannels, Form>(codec, samples, n, channels, carriers, at * K, flips, counts);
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
    using Sample = typename Codec::Sample;
    // Both sides in the machine's form: a tile's input samples are copied to their place in the
    // output and replaced there, checked, by the output samples.
    if (MachineForm<Sample>(inLayout) && MachineForm<Sample>(outLayout))
        return CheckTiles<Codec, kChannels, AsIs<Sample>>(codec, in, out, first, frames, channels, carriers, flips,
                                                          counts);
    // Checked in place with each sample turned round: the input's bytes are the output's.
    if (in == out && ReversedForm<Sample>(inLayout) && ReversedForm<Sample>(outLayout))
        return CheckTiles<Codec, kChannels, TurnedRound<Sample>>(codec, in, out, first, frames, channels, carriers,
                                                                 flips, counts);
    const std::size_t tile = TileFrames(channels);
    const std::size_t inFrameBytes = channels * std::size_t(inLayout.bytes);
    const std::size_t outFrameBytes = channels * std::size_t(outLayout.bytes);
    // 16-bit samples on both sides in one byte order go as words where they lie, without the scratch array.
    const bool words16 = inLayout.bytes == 2 && outLayout.bytes == 2 && inLayout.swap == outLayout.swap;
    scratch.resize(std::max(scratch.size(), TileScratch(channels)));
    for (std::size_t at = first; at < first + frames; at += tile) {
        const std::size_t n = std::min(tile, first + frames - at);
        std::size_t done = 0;
        if constexpr (Words16Suit<Codec, kChannels>)
            if (words16)
                done = CheckWords16Tile<kChannels>(codec, inLayout.swap, in + at * inFrameBytes,
                                                   out + at * outFrameBytes, n, carriers, at, flips, counts);
        if (done == n) continue;
        Sample* samples = scratch.data();
        Unpack(inLayout, in + (at + done) * inFrameBytes, samples, (n - done) * channels);
        CheckTile<Codec, kChannels, AsIs<Sample>>(codec, samples, n - done, channels, carriers, (at + done) * K, flips,
                                                  counts);
        Pack(outLayout, samples, out + (at + done) * outFrameBytes, (n - done) * channels);
    }
}

}  // namespace polflip::host
