// The cross spectrum of two aligned signals by Welch's method: Hann-windowed segments that
// overlap by half, each transformed in double precision, their products averaged. Unlike the
// sums of the correlation, both signals cover the same frames in every segment, so a band's
// phase and coherence are not spoilt by leakage from louder bands or by frames only one of
// them holds.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace polflip::host {

struct AlignedSpectrum {
    std::size_t size = 0;                            // segment length: bin k is at k / size of the sample rate
    uint64_t segments = 0;                           // segments summed
    std::vector<std::complex<double>> cross;         // conj(reference) * other, per bin 0..size/2
    std::vector<double> referencePower, otherPower;  // |reference|^2 and |other|^2 per bin
};

class WelchSpectrum {
public:
    explicit WelchSpectrum(std::size_t size);
    ~WelchSpectrum();
    WelchSpectrum(const WelchSpectrum&) = delete;
    WelchSpectrum& operator=(const WelchSpectrum&) = delete;

    // Adds the segments of `frames` frames of two aligned signals (sample i of each at [i]): from
    // the start every half segment, and one ending at the last frame. A stretch shorter than a
    // segment counts as one, zeros after it.
    void Add(const float* reference, const float* other, std::size_t frames);
    const AlignedSpectrum& result() const { return result_; }

    // The longest power of two within a quarter of a second (bins of 4 to 6 Hz), at most `most`.
    static std::size_t SegmentFor(int rate, std::size_t most);

private:
    void Segment(const float* reference, const float* other, std::size_t frames);

    struct Fft;
    std::unique_ptr<Fft> fft_;
    std::vector<double> window_;
    AlignedSpectrum result_;
};

}  // namespace polflip::host
