// The first milliseconds of each channel before and after, as an SVG drawing: one panel per
// channel, the input in grey and the output in colour, so a flip shows as a mirror image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace polflip::host {

struct WaveformCapture {
    std::size_t frames = 0;                    // frames wanted per channel
    std::vector<std::vector<double>> before;   // per channel, full scale = 1
    std::vector<std::vector<double>> after;

    WaveformCapture(std::size_t channels, std::size_t wantedFrames)
        : frames(wantedFrames), before(channels), after(channels) {}
};

// Writes the drawing to `path` through a temporary file; throws HostError when it cannot.
void WriteWaveformPlot(const std::string& path, const WaveformCapture& capture, int sampleRate,
                       const std::vector<bool>& flipped);

}  // namespace polflip::host
