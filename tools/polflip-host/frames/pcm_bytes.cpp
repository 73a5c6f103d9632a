/*
 * Converts runs of samples between a file's bytes and the machine's values, Unpack one way and
 * Pack the other, chosen by overload and by the layout's width and byte order. For integers a
 * switch picks the loop; 24-bit data first goes through a shuffle path that reports how many
 * samples it did, and the plain loop carries on from that index. Floats and doubles pass the
 * switch by and share one copy of their bits. Counts are samples, not bytes, and no buffer size is
 * checked, so both buffers must hold the full count.
 */
#include "frames/pcm_bytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define POLFLIP_PCM_SSSE3 1
#endif

namespace polflip::host {

namespace {

// Copied through memcpy because a sample may start at any address, where reading through a cast
// pointer would break the alignment and aliasing rules.
inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline uint16_t Load16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

#ifdef POLFLIP_PCM_SSSE3
// 24-bit samples four at a time with SSSE3's byte shuffle: 12 bytes to four left-justified
// integers and back. `order` is the shuffle that moves the bytes of one sample into place,
// for either byte order; the tail goes a sample at a time in the callers.
__attribute__((target("ssse3"))) std::size_t Unpack24(const unsigned char* bytes, int32_t* samples, std::size_t count,
                                                      bool swap) {
    // An index of -1 writes a zero byte, here the lowest of each integer, so the sample fills the
    // top 24 bits: unswapped bytes 56 34 12 become 0x12345600.
    const __m128i order = swap ? _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
                               : _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    // The last load ends at byte 3 * i + 16, which fits only with six samples left (18 bytes; five
    // give 15). With a count of 9 one round runs and 4 is returned, leaving five samples to the
    // caller.
    std::size_t i = 0;
    // Each load reads 16 bytes for 12: stop while 4 more bytes remain.
    for (; i + 6 <= count; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_shuffle_epi8(in, order));
    }
    return i;
}

__attribute__((target("ssse3"))) std::size_t Pack24(const int32_t* samples, unsigned char* bytes, std::size_t count,
                                                    bool swap) {
    // Skips byte 0, 4, 8 and 12, the low byte of each integer, and gathers the twelve kept bytes
    // at the front.
    const __m128i order = swap ? _mm_setr_epi8(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1)
                               : _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    std::size_t i = 0;
    // Four integers fill the 16-byte load exactly, so unlike Unpack24 this can go on until fewer
    // than four are left.
    for (; i + 4 <= count; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        const __m128i out = _mm_shuffle_epi8(in, order);
        unsigned char* at = bytes + 3 * i;
        // Stored as 8 and 4 bytes: a full 16-byte store would write 4 bytes past these samples,
        // and past the buffer's end in the last round.
        const uint64_t low = uint64_t(_mm_cvtsi128_si64(out));
        const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
        std::memcpy(at, &low, 8);
        std::memcpy(at + 8, &high, 4);
    }
    return i;
}

// Until this is initialised at start-up it reads as false, so an earlier call takes the plain
// loops and gets the same samples.
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

// The machine is little-endian (x86-64 and i686): "swap" means big-endian data.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order assumed below");

// The samples done by the shuffles; the rest is left to the plain loops.
std::size_t Fast24Unpack(const unsigned char* bytes, int32_t* samples, std::size_t count, bool swap) {
#ifdef POLFLIP_PCM_SSSE3
    if (kHaveSsse3) return Unpack24(bytes, samples, count, swap);
#endif
    // Zero samples done: the caller's loop then starts at the first one.
    return 0;
}

std::size_t Fast24Pack(const int32_t* samples, unsigned char* bytes, std::size_t count, bool swap) {
#ifdef POLFLIP_PCM_SSSE3
    if (kHaveSsse3) return Pack24(samples, bytes, count, swap);
#endif
    return 0;
}

}  // namespace

void Unpack(PcmLayout layout, const unsigned char* __restrict bytes, int32_t* __restrict samples, std::size_t count) {
    // The key is twice the width plus one for swapped order: 24-bit big-endian data gives 3 * 2 +
    // 1 = 7. A width other than 2, 3 or 4 matches no case and leaves the output untouched.
    switch (layout.bytes * 2 + layout.swap) {
        case 4:
            // The shift is done unsigned so that a set top bit is no signed overflow: 0x8000
            // becomes 0x80000000, the most negative integer.
            for (std::size_t i = 0; i < count; ++i) samples[i] = int32_t(uint32_t(Load16(bytes + 2 * i)) << 16);
            break;
        case 5:
            for (std::size_t i = 0; i < count; ++i)
                samples[i] = int32_t(uint32_t(__builtin_bswap16(Load16(bytes + 2 * i))) << 16);
            break;
        case 6:
            for (std::size_t i = Fast24Unpack(bytes, samples, count, false); i < count; ++i)
                samples[i] = int32_t(uint32_t(bytes[3 * i]) << 8 | uint32_t(bytes[3 * i + 1]) << 16 |
                                     uint32_t(bytes[3 * i + 2]) << 24);
            break;
        case 7:
            for (std::size_t i = Fast24Unpack(bytes, samples, count, true); i < count; ++i)
                samples[i] = int32_t(uint32_t(bytes[3 * i]) << 24 | uint32_t(bytes[3 * i + 1]) << 16 |
                                     uint32_t(bytes[3 * i + 2]) << 8);
            break;
        case 8: std::memcpy(samples, bytes, count * 4); break;
        case 9:
            for (std::size_t i = 0; i < count; ++i) samples[i] = int32_t(__builtin_bswap32(Load32(bytes + 4 * i)));
            break;
    }
}

void Pack(PcmLayout layout, const int32_t* __restrict samples, unsigned char* __restrict bytes, std::size_t count) {
    switch (layout.bytes * 2 + layout.swap) {
        case 4:
            // Low bits are cut off, not rounded: 0x1234FFFF is stored as 0x1234.
            for (std::size_t i = 0; i < count; ++i) Store16(bytes + 2 * i, uint16_t(uint32_t(samples[i]) >> 16));
            break;
        case 5:
            for (std::size_t i = 0; i < count; ++i)
                Store16(bytes + 2 * i, __builtin_bswap16(uint16_t(uint32_t(samples[i]) >> 16)));
            break;
        case 6:
            // The shifts mirror Unpack's, so a 24-bit sample unpacked and packed again gives the
            // same bytes.
            for (std::size_t i = Fast24Pack(samples, bytes, count, false); i < count; ++i) {
                const uint32_t v = uint32_t(samples[i]);
                bytes[3 * i] = uint8_t(v >> 8), bytes[3 * i + 1] = uint8_t(v >> 16),
                          bytes[3 * i + 2] = uint8_t(v >> 24);
            }
            break;
        case 7:
            for (std::size_t i = Fast24Pack(samples, bytes, count, true); i < count; ++i) {
                const uint32_t v = uint32_t(samples[i]);
                bytes[3 * i] = uint8_t(v >> 24), bytes[3 * i + 1] = uint8_t(v >> 16),
                          bytes[3 * i + 2] = uint8_t(v >> 8);
            }
            break;
        case 8: std::memcpy(bytes, samples, count * 4); break;
        case 9:
            for (std::size_t i = 0; i < count; ++i) Store32(bytes + 4 * i, __builtin_bswap32(uint32_t(samples[i])));
            break;
    }
}

namespace {

template <typename Word>
Word Swapped(Word word) {
    // Any size but 4 takes the 64-bit swap, so Word must be a 4- or 8-byte unsigned integer.
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(word);
    else return __builtin_bswap64(word);
}

// IEEE samples are moved as their bits: a NaN's payload and the sign of zero stay.
template <typename Word, typename Sample>
void CopyBits(bool swap, const unsigned char* __restrict from, unsigned char* __restrict to, std::size_t count) {
    // Word's size sets the stride through both buffers, so it must match the sample's.
    static_assert(sizeof(Word) == sizeof(Sample));
    if (!swap) {
        std::memcpy(to, from, count * sizeof(Word));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The swapped value stays an integer: its bits read as a float could form a signalling
        // NaN, which a floating-point load may alter.
        Word w;
        std::memcpy(&w, from + i * sizeof w, sizeof w);
        w = Swapped(w);
        std::memcpy(to + i * sizeof w, &w, sizeof w);
    }
}

}  // namespace

// Only the layout's swap is read here and in the overloads below; the width comes from the sample
// type.
void Unpack(PcmLayout layout, const unsigned char* bytes, float* samples, std::size_t count) {
    CopyBits<uint32_t, float>(layout.swap, bytes, reinterpret_cast<unsigned char*>(samples), count);
}

void Pack(PcmLayout layout, const float* samples, unsigned char* bytes, std::size_t count) {
    CopyBits<uint32_t, float>(layout.swap, reinterpret_cast<const unsigned char*>(samples), bytes, count);
}

void Unpack(PcmLayout layout, const unsigned char* bytes, double* samples, std::size_t count) {
    CopyBits<uint64_t, double>(layout.swap, bytes, reinterpret_cast<unsigned char*>(samples), count);
}

void Pack(PcmLayout layout, const double* samples, unsigned char* bytes, std::size_t count) {
    CopyBits<uint64_t, double>(layout.swap, reinterpret_cast<const unsigned char*>(samples), bytes, count);
}

}  // namespace polflip::host
