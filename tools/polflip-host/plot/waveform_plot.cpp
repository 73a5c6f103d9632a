/*
 * Gathers a stretch of audio into pixel columns while blocks stream in, then draws each channel's
 * input and output over each other as SVG. The constructor fixes the column count, Put folds one
 * sample into its column, and Reset empties the columns and stretch peaks when the start moves.
 * For each block, Locate has to run before Add, because it may move the start that Overlaps and
 * Put count from. WaveformPlotSvg only reads the finished capture.
 */
#include "plot/waveform_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "audio/channel_name.h"

namespace polflip::host {

namespace {

constexpr int kWidth = 960, kLeft = 80, kRight = 30, kTop = 50, kPanel = 230, kPlotHeight = 160;
// Marks a column no sample has reached: Column::Take replaces it with the first value, and
// DrawTrace leaves a gap there, as past the end of a short file.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

WaveformCapture::WaveformCapture(std::size_t channels, int sampleRate, double startMs, double lengthMs)
    : rate_(sampleRate),
      lengthMs_(lengthMs),
      findStart_(startMs < 0),
      input_(channels),
      output_(channels),
      inputPeak_(channels),
      outputPeak_(channels),
      inputFilePeak_(channels),
      outputFilePeak_(channels) {
    // A negative start leaves start_ at 0 until Locate finds the first sound, so a silent file is
    // drawn from its beginning.
    if (startMs > 0) start_ = uint64_t(std::llround(startMs * sampleRate / 1000.0));
    // At least one frame, because Put divides by length_ and the drawing divides by the column
    // count.
    length_ = std::max<uint64_t>(1, uint64_t(std::llround(lengthMs * sampleRate / 1000.0)));
    // Every sample while there are no more than pixels, else the low and high of each pixel.
    const uint64_t pixels = kWidth - kLeft - kRight;
    // The plot is 960 - 80 - 30 = 850 pixels wide. At 48000 Hz, 10 ms is 480 frames and gets 480
    // columns, while 100 ms is 4800 frames and gets 850.
    columns_ = std::size_t(length_ <= pixels ? length_ : pixels);
    Reset();
}

// Worked back from whole frames, so it can differ slightly from the time asked for: 10.01 ms at
// 44100 Hz becomes frame 441, which is 10 ms.
double WaveformCapture::startMs() const { return 1000.0 * double(start_) / rate_; }

// Leaves the whole-file peaks alone, since they do not depend on where the stretch starts.
void WaveformCapture::Reset() {
    for (auto* side : {&input_, &output_})
        for (auto& columns : *side) columns.assign(columns_, Column{kNaN, kNaN});
    std::fill(inputPeak_.begin(), inputPeak_.end(), 0.0);
    std::fill(outputPeak_.begin(), outputPeak_.end(), 0.0);
}

bool WaveformCapture::Overlaps(uint64_t first, std::size_t frames, std::size_t& begin, std::size_t& end) const {
    // With start_ 1000 and length_ 480, a block of 1024 frames at 512 meets the stretch in frames
    // 1000 to 1480, giving begin 488 and end 968.
    const uint64_t from = std::max(first, start_), to = std::min(first + frames, start_ + length_);
    if (from >= to) return false;
    begin = std::size_t(from - first);
    end = std::size_t(to - first);
    return true;
}

// The frame must lie inside the stretch, which Add ensures through Overlaps; otherwise the column
// index runs out of range. With 4800 frames in 850 columns, offset 5 falls in column 0, offset 6
// in column 1 and offset 4799 in column 849.
void WaveformCapture::Put(std::size_t c, bool output, uint64_t frame, double v) {
    if (!std::isfinite(v)) v = 0;  // infinities and NaNs drawn as nothing rather than a wall
    (output ? output_ : input_)[c][std::size_t((frame - start_) * columns_ / length_)].Take(v);
    double& peak = (output ? outputPeak_ : inputPeak_)[c];
    peak = std::max(peak, std::fabs(v));
}

// `flipped` needs an entry for each channel of the capture, as it is indexed without a check.
std::string WaveformPlotSvg(const WaveformCapture& capture, const std::vector<bool>& flipped) {
    const std::size_t channels = capture.channels();
    const int height = kTop + int(channels) * kPanel + 10;
    const double startMs = capture.startMs(), lengthMs = capture.lengthMs();
    // Seconds once the span is long enough that milliseconds make big numbers.
    const bool seconds = startMs + lengthMs >= 10000;
    const double unit = seconds ? 1000.0 : 1.0;
    const double x0 = startMs / unit, x1 = (startMs + lengthMs) / unit;
    const double endMs = 1000.0 * double(capture.framesSeen()) / capture.sampleRate();

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::ostringstream title;
    title << "From " << Milliseconds(startMs) << " ms for " << Milliseconds(lengthMs) << " ms";
    if (endMs < startMs + lengthMs) title << " (the file ends at " << Milliseconds(endMs) << " ms)";
    title << ": input (grey) and output (blue)";
    svg << "<text class=\"title\" x=\"" << kLeft << "\" y=\"24\" font-size=\"15\">" << XmlText(title.str())
        << "</text>\n";

    const double dx = (x1 - x0) / double(capture.columns());
    for (std::size_t c = 0; c < channels; ++c) {
        // The first plot spans 72 to 232 and the second starts at 302, which leaves 70 pixels for
        // the axis labels and the next heading.
        const double top = kTop + double(c) * kPanel + 22;
        const double peak = std::max(capture.peak(c, false), capture.peak(c, true));
        // Both traces share one limit, taken from the louder, and the axis runs equally far either
        // side of zero, so a flip mirrors exactly. A peak of 0.3 gives 0.5.
        const double limit = RoundUp(peak);
        const PlotArea area{x0, x1, -limit, limit, double(kLeft), double(kWidth - kRight), top, top + kPlotHeight};
        svg << "<text class=\"channel\" x=\"" << kLeft << "\" y=\"" << top - 8 << "\" font-weight=\"bold\">"
            << ChannelName(c, channels) << (flipped[c] ? " (flipped)" : " (not flipped)") << "</text>\n";
        // The legend, with each trace's peak in the whole file (the axis fits the drawn stretch).
        const double legend = kWidth - kRight - 420;
        svg << "<rect x=\"" << legend << "\" y=\"" << top - 19 << "\" width=\"14\" height=\"10\" fill=\"#999\"/>"
            << "<text class=\"legend\" x=\"" << legend + 18 << "\" y=\"" << top - 9 << "\">input, peak "
            << Dbfs(capture.filePeak(c, false)) << "</text>\n"
            << "<rect x=\"" << legend + 210 << "\" y=\"" << top - 19
            << "\" width=\"14\" height=\"10\" fill=\"#1f5fbf\"/>"
            << "<text class=\"legend\" x=\"" << legend + 228 << "\" y=\"" << top - 9 << "\">output, peak "
            << Dbfs(capture.filePeak(c, true)) << "</text>\n";
        DrawAxes(svg, area, RoundTicks(x0, x1, 8), RoundTicks(-limit, limit, 4), seconds ? "time (s)" : "time (ms)",
                 "amplitude (full scale 1)");
        const bool banded = capture.banded();
        // A column's samples start at its left edge; a single sample per column sits there too.
        DrawTrace(svg, area, capture.columns(c, false), x0, dx, banded, "#999", 3.0, banded ? 0.7 : 1.0);
        // Drawn second so that it lies over the input, and see-through when banded so that the
        // grey envelope still shows.
        DrawTrace(svg, area, capture.columns(c, true), x0, dx, banded, "#1f5fbf", 1.5, banded ? 0.6 : 1.0);
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace polflip::host
