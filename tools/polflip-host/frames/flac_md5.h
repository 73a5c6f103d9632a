// FLAC's MD5 of a stream's samples: each sample little-endian in the stream's whole bytes
// (ceil(bits / 8)), interleaved, in frame order. An encoder stores it in the STREAMINFO; a
// decoding that gives other samples (a frame lost and filled with silence) shows against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace polflip::host {

class FlacMd5 {
public:
    explicit FlacMd5(int bits);
    ~FlacMd5();
    FlacMd5(FlacMd5&&) noexcept;
    FlacMd5& operator=(FlacMd5&&) noexcept;

    // Samples right-justified, as libFLAC takes and gives them.
    void Add(const int32_t* samples, std::size_t count);
    // Samples left-justified in 32 bits, as libsndfile's integer reads give them.
    void AddLeftJustified(const int32_t* samples, std::size_t count);
    // Samples as libsndfile's float reads give them, of full scale 1 (exact up to 24 bits).
    void AddFullScale(const float* samples, std::size_t count);
    // The sum of the samples added; the sum starts again after it.
    std::array<unsigned char, 16> Digest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// A FLAC input's decoded samples, summed as they pass, held at the end against the MD5 its
// STREAMINFO stores.
class FlacMd5Check {
public:
    // The check of the FLAC file open on `fd` (read with pread); none when it stores no MD5 (all
    // zeros) or does not start with its STREAMINFO.
    static std::optional<FlacMd5Check> Of(int fd);

    int bits() const { return bits_; }
    FlacMd5& sum() { return sum_; }
    // After the last of `frames` frames: empty when the samples are the ones the MD5 was taken
    // of, or when the stream ended before the frames its STREAMINFO declares (the shortfall is
    // told as such); else the refusal, "cannot read: ...".
    std::string Mismatch(uint64_t frames);

private:
    FlacMd5Check(int bits, uint64_t frames, const std::array<unsigned char, 16>& stored)
        : bits_(bits), frames_(frames), stored_(stored), sum_(bits) {}

    int bits_;
    uint64_t frames_;  // declared; 0 when unknown
    std::array<unsigned char, 16> stored_;
    FlacMd5 sum_;
};

}  // namespace polflip::host
