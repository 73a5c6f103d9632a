// Cross-correlation of one reference signal with one or more other signals over a window of
// lags, computed by FFT and streamed in blocks: memory depends on the lag window, not on how
// long the signals are.
//
// For each block of the reference, the matching stretch of each other signal, widened by the
// lag window on both sides, is transformed and the product of the two spectra added to a sum;
// one inverse transform at the end gives the correlation at every lag in the window, exactly
// as the sum over the whole signals would (outside its ends a signal counts as zero).
//
// Each stretch is transformed with its mean taken out and scaled by a power of two that brings
// its largest sample near 1: the single-precision transforms then neither overflow on samples
// up to the largest float nor let an offset leak into the low frequencies, and the sums, kept
// in double, are put back to the signals' own scale and mean exactly.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "detect/welch_spectrum.h"

namespace polflip::host {

// The correlation of two signals at every lag in a window, after removing each signal's mean.
struct Correlation {
    int maxLag = 0;                         // lags run from -maxLag to +maxLag frames
    std::vector<double> values;             // values[lag + maxLag]: normalised, in [-1, 1]
    uint64_t frames = 0;                    // frames summed
    double referenceRms = 0, otherRms = 0;  // of the signals, mean removed, full scale 1

    double at(int lag) const {
        const int index = lag + maxLag;
        return values[std::size_t(index)];
    }
};

// The raw sums over one stretch of signal, from which a Correlation is made.
struct CorrelationSums {
    std::vector<double> lagged;  // lagged[lag + maxLag]: sum of reference[n] * other[n + lag]
    double referenceEnergy = 0, otherEnergy = 0, referenceSum = 0, otherSum = 0;
    uint64_t frames = 0;
    void Add(const CorrelationSums& more);
};

// Centred and normalised: the Pearson correlation at each lag (the means taken over the
// whole stretch, which the lag window is short against).
Correlation Normalise(const CorrelationSums& sums, int maxLag);

class CrossCorrelator {
public:
    // `others`: how many signals are compared with the reference. `maxLag` in frames.
    // `loudestBlocks`: how many of the loudest blocks are also kept apart.
    CrossCorrelator(std::size_t others, int maxLag, std::size_t loudestBlocks = 16);
    ~CrossCorrelator();
    CrossCorrelator(const CrossCorrelator&) = delete;
    CrossCorrelator& operator=(const CrossCorrelator&) = delete;

    // Adds the next `frames` frames of the reference and of each other signal (others[c]),
    // sample i of each at [i * stride]: interleaved channels are taken as they are read.
    void Add(const float* reference, const float* const* others, std::size_t frames, std::size_t referenceStride = 1,
             std::size_t otherStride = 1);
    // Ends the signals; call once, after the last Add.
    void Finish();

    // The correlation of the reference with other signal `c` over everything added.
    Correlation Whole(std::size_t c) const;
    // The same over the loudest blocks (the reference and all others together), or over all
    // of them when there are no more blocks than are kept.
    Correlation Loudest(std::size_t c) const;
    // The cross spectrum of the reference and other signal `c` aligned at `lag` (other[n + lag]
    // beside reference[n], |lag| <= maxLag), by Welch's method over the loudest blocks of each
    // worker's share (all of them for a short signal), in segments of `segment` frames (at most
    // blockFrames()).
    AlignedSpectrum Aligned(std::size_t c, int lag, std::size_t segment) const;

    std::size_t blockFrames() const { return hop_; }
    // How many blocks the loudest stretches make up.
    std::size_t loudestCount() const { return loudest_.size(); }

    // Blocks go round a fixed number of workers, each summing its share in order, so that the
    // result does not depend on the machine or on timing; past the first few blocks the
    // workers run on threads of their own while the caller reads on.
    static constexpr std::size_t kWorkers = 3;

private:
    struct Fft;
    struct Worker;
    struct Sync;
    struct Block {
        double loudness = 0;
        uint64_t index = 0;
        std::vector<CorrelationSums> sums;  // per other signal
        // Louder first; of equal ones, the earlier.
        bool operator>(const Block& b) const {
            return loudness > b.loudness || (loudness == b.loudness && index < b.index);
        }
    };
    // One block of signal on its way to a worker.
    struct Buffer {
        std::vector<float> reference;           // hop_ + maxLag_ frames from the block's start
        std::vector<std::vector<float>> other;  // hop_ + 2 maxLag_ frames from maxLag_ before it
        uint64_t index = 0;
        std::size_t frames = 0;  // frames of the signals in the block
        double loudness = 0;     // once measured
        bool operator>(const Buffer& b) const {
            return loudness > b.loudness || (loudness == b.loudness && index < b.index);
        }
    };

    void Submit();
    void Process(Worker& worker, const Buffer& buffer);
    void Run(Worker& worker);
    void Stop();
    Buffer NewBuffer() const;

    std::size_t others_;
    int maxLag_;
    std::size_t keep_;
    std::size_t hop_;        // reference frames per block
    std::size_t size_;       // transform length, at least hop_ + 2 maxLag_
    std::size_t ahead_ = 0;  // frames buffered from the current block's start
    uint64_t added_ = 0, blocks_ = 0;
    Buffer filling_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool threaded_ = false;
    std::vector<Buffer> spare_;  // buffers the workers are done with, under Sync's lock
    std::unique_ptr<Sync> sync_;
    std::vector<CorrelationSums> whole_;  // merged by Finish
    std::vector<Block> loudest_;          // merged by Finish, loudest first
    std::size_t keepWhole_;               // of each worker's loudest blocks, how many are kept whole
    std::vector<Buffer> stretches_;       // those of all workers, merged by Finish, loudest first
    bool finished_ = false;
};

}  // namespace polflip::host
