/*
 * Builds the whole SVG in memory, then writes it out in one pass and commits the file only after
 * the last byte. Each channel gets a panel of fixed height, with the input and output curves drawn
 * over each other on the same scale. The capture's after list and the flipped flags must have an
 * entry for every channel in its before list, since that list sets the panel count.
 */
#include "waveform_plot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "host_error.h"
#include "output_file.h"
#include "verification.h"

namespace polflip::host {

namespace {

constexpr int kWidth = 900, kPanel = 160, kMargin = 50, kTop = 40;

std::string Polyline(const std::vector<double>& values, std::size_t frames, int y0, const char* colour, double width) {
    std::ostringstream out;
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << width << "\" points=\"";
    // Spacing follows the frames wanted, not the values present, so a shorter stream ends before
    // the right edge. With 481 frames, 800 units over 480 gaps give about 1.67 each; a single
    // frame gets 0 instead of a division by zero.
    const double dx = frames > 1 ? double(kWidth - 2 * kMargin) / double(frames - 1) : 0.0;
    const double half = (kPanel - 30) / 2.0;
    char point[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        // NaN and infinities are drawn as zero because they have no usable coordinate, and louder
        // samples are held at full scale so they stay inside the panel.
        const double v = std::isfinite(values[i]) ? std::clamp(values[i], -1.0, 1.0) : 0.0;
        // SVG y grows downwards, hence the subtraction: with half at 65, a value of 1 lands on y0,
        // 0 on y0 + 65 and -1 on y0 + 130.
        std::snprintf(point, sizeof point, "%.1f,%.1f ", kMargin + dx * double(i), y0 + half - v * half);
        out << point;
    }
    out << "\"/>\n";
    return out.str();
}

}  // namespace

void WriteWaveformPlot(const std::string& path, const WaveformCapture& capture, int sampleRate,
                       const std::vector<bool>& flipped) {
    const std::size_t channels = capture.before.size();
    const int height = kTop + int(channels) * kPanel + 20;
    const double ms = sampleRate > 0 ? 1000.0 * double(capture.frames) / sampleRate : 0.0;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kMargin << "\" y=\"24\">First " << ms << " ms: input (grey) and output (blue)</text>\n";
    for (std::size_t c = 0; c < channels; ++c) {
        const int y0 = kTop + int(c) * kPanel;
        const int mid = y0 + (kPanel - 30) / 2;
        // The wide input curve goes first and the narrower output on top, so both remain visible
        // where they coincide.
        svg << "<text x=\"" << kMargin << "\" y=\"" << y0 + 4 << "\">" << ChannelName(c, channels)
            << (flipped[c] ? " (flipped)" : " (not flipped)") << "</text>\n"
            << "<line x1=\"" << kMargin << "\" x2=\"" << kWidth - kMargin << "\" y1=\"" << mid << "\" y2=\"" << mid
            << "\" stroke=\"#ccc\"/>\n"
            << "<text x=\"" << kMargin << "\" y=\"" << y0 + kPanel - 12 << "\" fill=\"#666\">0 ms</text>\n"
            << "<text x=\"" << kWidth - kMargin << "\" y=\"" << y0 + kPanel - 12
            << "\" fill=\"#666\" text-anchor=\"end\">" << ms << " ms</text>\n"
            << Polyline(capture.before[c], capture.frames, y0 + 8, "#999", 3.0)
            << Polyline(capture.after[c], capture.frames, y0 + 8, "#1f5fbf", 1.5);
    }
    svg << "</svg>\n";
    const std::string text = svg.str();

    OutputFile file(path);
    std::size_t written = 0;
    // One write may take only part of the text, so each round resumes after the bytes already
    // accepted. An interrupted call is retried; a result of zero ends in an error, which keeps the
    // loop from spinning.
    while (written < text.size()) {
        const ssize_t n = write(file.fd(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw HostError(SystemMessage(path, "cannot write", errno));
        written += std::size_t(n);
    }
    file.Commit();
}

}  // namespace polflip::host
