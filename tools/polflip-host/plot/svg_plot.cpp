/*
 * Builds the parts of an SVG plot as text: tick positions, labels, axis limits, axes and traces.
 * RoundTicks spaces its values by a step from StepFor; DrawAxes recovers that step from the first
 * two ticks and hands it to TickText, which derives the decimals from it. DrawAxes and DrawTrace
 * append to the caller's stream and place data through a PlotArea, so a trace lines up with its
 * axes when both get the same one.
 */
#include "plot/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace polflip::host {

namespace {

// The smallest of 1, 2, 5 or 10 times a power of ten that is not below span / count. A span of 7
// in 5 parts gives raw 1.4 and power 1, so the step is 2. The span must be above zero for the
// logarithm.
double StepFor(double span, int count) {
    const double raw = span / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

}  // namespace

// The format may hold up to three conversions, all for doubles; printf ignores arguments left
// over, so shorter formats work too.
std::string SvgNumbers(const char* format, double a, double b, double c) {
    // Sized from the text itself: a fixed buffer cut tags short once coordinates grew long.
    const int length = std::snprintf(nullptr, 0, format, a, b, c);
    if (length <= 0) return {};
    std::string text(std::size_t(length), '\0');
    // The extra byte is the string's own terminator, which snprintf overwrites with another zero.
    std::snprintf(text.data(), text.size() + 1, format, a, b, c);
    return text;
}

std::vector<double> RoundTicks(double low, double high, int count) {
    std::vector<double> ticks;
    // An empty or reversed range, or a NaN limit, yields low as the single tick.
    if (!(high > low)) return {low};
    const double step = StepFor(high - low, count);
    // Multiplying k by the step keeps rounding errors from adding up, and the 1e-9 of a step keeps
    // limits that are ticks themselves. From -1 to 1 with count 4 the step is 0.5 and k runs from
    // -2 to 2, five ticks.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1) ticks.push_back(k * step);
    return ticks;
}

double RoundUp(double value) {
    if (!(value > 0) || !std::isfinite(value)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // The small tolerance keeps a value that is already round from jumping to the next one. 230
    // gives 250, and 0.7 gives 1.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= value * (1 - 1e-12)) return m * power;
    return 10 * power;
}

std::string TickText(double value, double step) {
    int decimals = 0;
    while (decimals < 9 &&
           std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    // RoundTicks can yield a negative zero or a tiny remainder at the origin, which would print
    // with a minus sign.
    if (std::fabs(value) < step * 1e-9) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Three decimals with the trailing zeros cut: 1.5 stays 1.5 and 20.000 becomes 20, since the point
// stops the loop before the whole part's zeros. -0.0004 shrinks to -0 and is returned as 0.
std::string Milliseconds(double ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", ms);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

// A peak of 1 is 0.0 dBFS and 0.5 is -6.0; zero, negative and NaN peaks take the first return.
std::string Dbfs(double peak) {
    if (!(peak > 0)) return "-inf dBFS";
    return SvgNumbers("%.1f dBFS", 20 * std::log10(peak), 0);
}

void DrawAxes(std::ostringstream& svg, const PlotArea& a, const std::vector<double>& xTicks,
              const std::vector<double>& yTicks, const std::string& xLabel, const std::string& yLabel) {
    svg << SvgNumbers("<rect x=\"%.2f\" y=\"%.2f\"", a.left, a.top)
        << SvgNumbers(" width=\"%.2f\" height=\"%.2f\"", a.right - a.left, a.bottom - a.top)
        << " fill=\"none\" stroke=\"#888\"/>\n";
    // Ticks must be evenly spaced for this to hold for all labels; a lone tick is labelled with a
    // step of 1, without decimals.
    const double xStep = xTicks.size() > 1 ? xTicks[1] - xTicks[0] : 1;
    const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : 1;
    for (double t : xTicks) {
        const double x = a.X(t);
        svg << SvgNumbers("<line class=\"x-tick\" x1=\"%.2f\" x2=\"%.2f\"", x, x)
            << SvgNumbers(" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>", a.bottom, a.bottom + 5)
            << SvgNumbers("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" fill=\"#444\">", x, a.bottom + 18)
            << TickText(t, xStep) << "</text>\n";
    }
    for (double t : yTicks) {
        const double y = a.Y(t);
        svg << SvgNumbers("<line class=\"y-tick\" x1=\"%.2f\" x2=\"%.2f\"", a.left - 5, a.left)
            << SvgNumbers(" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>", y, y)
            << SvgNumbers("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" fill=\"#444\">", a.left - 8, y + 4)
            << TickText(t, yStep) << "</text>\n";
    }
    if (a.y0 <= 0 && a.y1 >= 0) {
        const double y = a.Y(0);
        svg << SvgNumbers("<line class=\"zero\" x1=\"%.2f\" x2=\"%.2f\"", a.left, a.right)
            << SvgNumbers(" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#bbb\"/>\n", y, y);
    }
    svg << SvgNumbers("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" fill=\"#444\">", (a.left + a.right) / 2,
                      a.bottom + 34)
        << XmlText(xLabel) << "</text>\n";
    const double yMid = (a.top + a.bottom) / 2;
    svg << SvgNumbers("<text transform=\"translate(%.2f %.2f) rotate(-90)\"", a.left - 48, yMid)
        << " text-anchor=\"middle\" fill=\"#444\">" << XmlText(yLabel) << "</text>\n";
}

void DrawTrace(std::ostringstream& svg, const PlotArea& a, const std::vector<Column>& columns, double x0, double dx,
               bool banded, const std::string& colour, double width, double opacity) {
    // std::clamp needs its bounds in order, so they are sorted in case y0 is the larger. Values
    // outside the range are drawn on the plot's edge.
    auto clampY = [&](double v) { return a.Y(std::clamp(v, std::min(a.y0, a.y1), std::max(a.y0, a.y1))); };
    // Runs of columns with values, each drawn as one element.
    std::size_t i = 0;
    while (i < columns.size()) {
        while (i < columns.size() && std::isnan(columns[i].low)) ++i;
        // A NaN low marks a column without values and splits the trace: NaN, 1, 2, NaN, 3 gives
        // the runs [1, 3) and [4, 5).
        std::size_t end = i;
        while (end < columns.size() && !std::isnan(columns[end].low)) ++end;
        if (end == i) break;
        std::string points;
        if (!banded) {
            for (std::size_t k = i; k < end; ++k)
                points += SvgNumbers("%.2f,%.2f ", a.X(x0 + dx * double(k)), clampY(columns[k].high));
            svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << width
                << "\" stroke-opacity=\"" << opacity << "\" points=\"" << points << "\"/>\n";
        } else {
            // The envelope: the highs left to right and the lows back, each at its column's
            // centre, so that the band follows the signal rather than stepping per pixel.
            for (std::size_t k = i; k < end; ++k)
                points += SvgNumbers("%.2f,%.2f ", a.X(x0 + dx * (double(k) + 0.5)), clampY(columns[k].high));
            // The test comes before the decrement, so k goes from end - 1 down to i and the
            // unsigned index cannot wrap below zero in the body.
            for (std::size_t k = end; k-- > i;)
                points += SvgNumbers("%.2f,%.2f ", a.X(x0 + dx * (double(k) + 0.5)), clampY(columns[k].low));
            svg << "<polygon fill=\"" << colour << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << colour
                << "\" stroke-width=\"" << width / 2 << "\" points=\"" << points << "\"/>\n";
        }
        i = end;
    }
}

}  // namespace polflip::host
