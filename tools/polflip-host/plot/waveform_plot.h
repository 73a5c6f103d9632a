// A stretch of each channel before and after, as an SVG drawing: one panel per channel, the
// input in grey under the output in colour, so that a flip shows as a mirror image. The
// stretch is gathered while the file streams, thinned to the lowest and highest value of each
// pixel column, so a drawing of any length has the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/svg_plot.h"

namespace polflip::host {

class WaveformCapture {
public:
    // `startMs` negative: from the first frame in which some channel is not silent.
    WaveformCapture(std::size_t channels, int sampleRate, double startMs, double lengthMs);

    // Before a block's samples are handed over: finds the start where it is the first sound.
    // `sample(i, c)` is the input of frame `first + i`, channel c, full scale 1.
    template <typename Sample>
    void Locate(uint64_t first, std::size_t frames, Sample sample);
    // Takes the peaks of a block's channels, its input or its output: the file's, for the legend.
    template <typename Sample>
    void Measure(bool output, std::size_t frames, Sample sample);
    // Adds channel c of a block, its input or its output.
    template <typename Sample>
    void Add(std::size_t c, bool output, uint64_t first, std::size_t frames, Sample sample);

    // Where the frames of the block starting at `first` meet the stretch: [begin, end) of it.
    bool Overlaps(uint64_t first, std::size_t frames, std::size_t& begin, std::size_t& end) const;
    bool Overlaps(uint64_t first, std::size_t frames) const {
        std::size_t begin = 0, end = 0;
        return Overlaps(first, frames, begin, end);
    }

    std::size_t channels() const { return input_.size(); }
    int sampleRate() const { return rate_; }
    double startMs() const;
    double lengthMs() const { return lengthMs_; }
    std::size_t columns() const { return columns_; }
    bool banded() const { return columns_ < length_; }  // more frames than columns
    const std::vector<Column>& columns(std::size_t c, bool output) const { return (output ? output_ : input_)[c]; }
    double peak(std::size_t c, bool output) const { return (output ? outputPeak_ : inputPeak_)[c]; }
    double filePeak(std::size_t c, bool output) const { return (output ? outputFilePeak_ : inputFilePeak_)[c]; }
    uint64_t framesSeen() const { return seen_; }

private:
    void Put(std::size_t c, bool output, uint64_t frame, double v);
    void Reset();

    int rate_;
    double lengthMs_;
    bool findStart_;
    uint64_t start_ = 0, length_ = 0, seen_ = 0;
    std::size_t columns_;
    std::vector<std::vector<Column>> input_, output_;
    std::vector<double> inputPeak_, outputPeak_;
    std::vector<double> inputFilePeak_, outputFilePeak_;
};

// The drawing, as the text of an SVG file.
std::string WaveformPlotSvg(const WaveformCapture& capture, const std::vector<bool>& flipped);

// Below this, a sample counts as silence in finding where a drawing starts (-80 dBFS).
constexpr double kSilence = 1e-4;

template <typename Sample>
void WaveformCapture::Locate(uint64_t first, std::size_t frames, Sample sample) {
    if (first + frames > seen_) seen_ = first + frames;
    if (!findStart_) return;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels(); ++c) {
            const double v = sample(i, c);
            if (v > kSilence || v < -kSilence) {
                findStart_ = false;
                if (first + i != start_) {
                    start_ = first + i;
                    Reset();
                }
                return;
            }
        }
}

template <typename Sample>
void WaveformCapture::Measure(bool output, std::size_t frames, Sample sample) {
    std::vector<double>& peaks = output ? outputFilePeak_ : inputFilePeak_;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < peaks.size(); ++c) {
            const double v = sample(i, c);
            if (v > peaks[c] || -v > peaks[c]) peaks[c] = v < 0 ? -v : v;  // NaN never counts
        }
}

template <typename Sample>
void WaveformCapture::Add(std::size_t c, bool output, uint64_t first, std::size_t frames, Sample sample) {
    std::size_t begin = 0, end = 0;
    if (!Overlaps(first, frames, begin, end)) return;
    for (std::size_t i = begin; i < end; ++i) Put(c, output, first + i, sample(i));
}

}  // namespace polflip::host
