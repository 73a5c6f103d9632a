// The per-sample forms of sample_format.h: a file sample to its float carriers for the plug-in,
// the carriers the plug-in returns back to a file sample, and the exact result expected of a
// flip. Header-only so that each block loop is compiled for one codec, without calls per sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace polflip::host {

template <typename To, typename From>
inline To Bits(From value) {
    static_assert(sizeof(To) == sizeof(From));
    To out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// A float carrier back to a whole number, saturating; a NaN becomes 0.
inline int64_t WholeNumber(float carrier) {
    if (!(carrier == carrier)) return 0;
    if (carrier >= 9.2e18f) return INT64_MAX;
    if (carrier <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(carrier);
}

// 32-bit float samples: the carrier is the sample; a flip toggles the sign bit.
struct FloatCodec {
    using Sample = float;
    static constexpr int kCarriers = 1;
    void Encode(float sample, float* carrier) const { *carrier = sample; }
    float Decode(const float* carrier, float, bool&) const { return *carrier; }
    float Negated(float sample, bool&) const { return Bits<float>(Bits<uint32_t>(sample) ^ 0x80000000u); }
    static bool Same(float a, float b) { return Bits<uint32_t>(a) == Bits<uint32_t>(b); }
};

// Left-justified integers of up to 24 significant bits: the carrier is the integer value.
// The most negative value has no positive twin and becomes the largest positive one. Written
// without branches so that the block loops compile to vector code.
struct IntCodec {
    using Sample = int32_t;
    static constexpr int kCarriers = 1;
    explicit IntCodec(int bits)
        : shift(32 - bits),
          largest(float((int32_t{1} << (bits - 1)) - 1)),
          largestJustified(int32_t(uint32_t((int32_t{1} << (bits - 1)) - 1) << shift)) {}
    int shift;                 // 32 - significant bits
    float largest;             // the largest value, exact in a float
    int32_t largestJustified;  // the same, left-justified
    void Encode(int32_t sample, float* carrier) const { *carrier = static_cast<float>(sample >> shift); }
    // Whole numbers toward zero, saturating; a NaN becomes 0.
    int32_t Decode(const float* carrier, int32_t, bool& raised) const {
        float value = *carrier == *carrier ? *carrier : 0.0f;
        raised = value >= largest + 1.0f;
        value = value < -largest - 1.0f ? -largest - 1.0f : value;
        value = value > largest ? largest : value;
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) << shift);
    }
    // Exact at all 32 bits: a sample with bits below its format's resolution shows up as a
    // mismatch instead of being rounded away unnoticed.
    int32_t Negated(int32_t sample, bool& raised) const {
        raised = sample < -largestJustified;
        return raised ? largestJustified : static_cast<int32_t>(0u - static_cast<uint32_t>(sample));
    }
    static bool Same(int32_t a, int32_t b) { return a == b; }
};

// 32-bit integers: a signed high and an unsigned low 16-bit half, each exact in a float;
// negating both halves negates their sum hi * 65536 + lo.
struct SplitIntCodec {
    using Sample = int32_t;
    static constexpr int kCarriers = 2;
    void Encode(int32_t sample, float* carrier) const {
        carrier[0] = static_cast<float>(sample >> 16);
        carrier[1] = static_cast<float>(sample & 0xFFFF);
    }
    int32_t Decode(const float* carrier, int32_t, bool& raised) const {
        const int64_t hi = WholeNumber(carrier[0]), lo = WholeNumber(carrier[1]);
        // Halves beyond 16 bits are not something a sign change makes; keep the sum in range.
        if (hi < -65536 || hi > 65536 || lo < -65536 || lo > 65536) return INT32_MIN;
        const int64_t value = hi * 65536 + lo;
        if (value > INT32_MAX) {
            raised = true;
            return INT32_MAX;
        }
        return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    }
    int32_t Negated(int32_t sample, bool& raised) const {
        raised = sample == INT32_MIN;
        return raised ? INT32_MAX : -sample;
    }
    static bool Same(int32_t a, int32_t b) { return a == b; }
};

// 64-bit floats: the carrier is the sample's sign as +1 or -1; the result takes the sign that
// comes back. A flip toggles the sign bit, NaNs included.
struct DoubleCodec {
    using Sample = double;
    static constexpr int kCarriers = 1;
    static constexpr uint64_t kSign = uint64_t{1} << 63;
    void Encode(double sample, float* carrier) const { *carrier = std::signbit(sample) ? -1.0f : 1.0f; }
    double Decode(const float* carrier, double sample, bool&) const {
        const uint64_t sign = (Bits<uint32_t>(*carrier) & 0x80000000u) ? kSign : 0;
        return Bits<double>((Bits<uint64_t>(sample) & ~kSign) | sign);
    }
    double Negated(double sample, bool&) const { return Bits<double>(Bits<uint64_t>(sample) ^ kSign); }
    static bool Same(double a, double b) { return Bits<uint64_t>(a) == Bits<uint64_t>(b); }
};

}  // namespace polflip::host
