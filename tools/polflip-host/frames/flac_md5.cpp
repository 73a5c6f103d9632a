/*
 * Feeds decoded samples to Nettle's MD5 in the byte layout FLAC uses, and compares the result with
 * the one stored in the stream. The three ways of adding samples differ only in how they bring a
 * value to a right-justified integer; they then share one packing step. Fixed slice buffers in the
 * context bound the memory used, and since samples are hashed in sequence, they must be added in
 * stream order.
 */
#include "frames/flac_md5.h"

#include <nettle/md5.h>

#include <algorithm>
#include <cmath>

#include "frames/flac_ranges.h"

namespace polflip::host {

struct FlacMd5::Context {
    md5_ctx md5;
    int bits = 16;
    std::size_t width = 2;  // bytes a sample
    // Samples are packed a slice at a time: no allocation while they pass.
    static constexpr std::size_t kSlice = 4096;
    // Sized for the widest sample, four bytes, so Pack must never be given more than kSlice
    // samples.
    unsigned char packed[kSlice * 4];
    int32_t justified[kSlice];

    // Right-justified samples into the sum, little-endian in whole bytes.
    void Pack(const int32_t* from, std::size_t count) {
        unsigned char* to = packed;
        // One and two bytes have simple loops of their own; the default handles three and four. A
        // 24-bit sample of -2 is packed as FE FF FF.
        switch (width) {
            case 1:
                for (std::size_t i = 0; i < count; ++i) to[i] = uint8_t(from[i]);
                break;
            case 2:
                for (std::size_t i = 0; i < count; ++i) {
                    to[2 * i] = uint8_t(from[i]);
                    to[2 * i + 1] = uint8_t(uint32_t(from[i]) >> 8);
                }
                break;
            default:
                for (std::size_t i = 0; i < count; ++i)
                    for (std::size_t b = 0; b < width; ++b) *to++ = uint8_t(uint32_t(from[i]) >> (8 * b));
        }
        md5_update(&md5, count * width, packed);
    }

    // Each slice of `count` samples made right-justified by `justify` into the sum.
    template <typename Sample, typename Justify>
    void AddSlices(const Sample* samples, std::size_t count, Justify justify) {
        for (std::size_t first = 0; first < count; first += kSlice) {
            const std::size_t n = std::min(kSlice, count - first);
            for (std::size_t i = 0; i < n; ++i) justified[i] = justify(samples[first + i]);
            Pack(justified, n);
        }
    }
};

FlacMd5::FlacMd5(int bits) : context_(std::make_unique<Context>()) {
    // The clamp keeps the width within the four bytes a packed sample has room for, and the shift
    // in AddLeftJustified between 0 and 31.
    context_->bits = std::clamp(bits, 1, 32);
    // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3.
    context_->width = std::size_t(context_->bits + 7) / 8;
    md5_init(&context_->md5);
}

FlacMd5::~FlacMd5() = default;
FlacMd5::FlacMd5(FlacMd5&&) noexcept = default;
FlacMd5& FlacMd5::operator=(FlacMd5&&) noexcept = default;

// These samples need no conversion, so they are packed straight from the caller's memory, sliced
// to fit the buffer.
void FlacMd5::Add(const int32_t* samples, std::size_t count) {
    for (std::size_t first = 0; first < count; first += Context::kSlice)
        context_->Pack(samples + first, std::min(Context::kSlice, count - first));
}

void FlacMd5::AddLeftJustified(const int32_t* samples, std::size_t count) {
    const int shift = 32 - context_->bits;
    // The right shift keeps the sign: at 16 bits, -131072 becomes -2.
    context_->AddSlices(samples, count, [shift](int32_t v) { return v >> shift; });
}

void FlacMd5::AddFullScale(const float* samples, std::size_t count) {
    // At 16 bits the scale is 32768, so 0.5 becomes 16384.
    const double scale = std::ldexp(1.0, context_->bits - 1);
    context_->AddSlices(samples, count, [scale](float v) { return int32_t(std::lrint(double(v) * scale)); });
}

std::array<unsigned char, 16> FlacMd5::Digest() {
    std::array<unsigned char, 16> digest{};
    md5_digest(&context_->md5, digest.size(), digest.data());
    return digest;
}

std::optional<FlacMd5Check> FlacMd5Check::Of(int fd) {
    if (fd < 0) return std::nullopt;
    const std::optional<FlacStreamInfo> info = ReadFlacStreamInfo(fd);
    if (!info || info->md5 == std::array<unsigned char, 16>{}) return std::nullopt;
    return FlacMd5Check(info->bits, info->frames, info->md5);
}

std::string FlacMd5Check::Mismatch(uint64_t frames) {
    // A declared count of 0 means unknown, so the sums are then compared whatever the length.
    if (frames_ != 0 && frames < frames_) return "";
    // Taking the digest resets the sum, so this gives a meaningful answer once per decoding.
    if (sum_.Digest() == stored_) return "";
    return "cannot read: the decoded samples do not match the MD5 that the FLAC stream stores of them (a frame "
           "lost or damaged)";
}

}  // namespace polflip::host
