// What the host's SVG drawings share: round tick values, linear axes, traces thinned to the
// pixel columns they cover, and writing the file.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xml_text.h"

namespace polflip::host {

// Values at about `count` round steps (1, 2 or 5 times a power of ten) from `low` to `high`.
std::vector<double> RoundTicks(double low, double high, int count);
// The smallest of 1, 2, 2.5, 5 times a power of ten that is at least `value` (> 0).
double RoundUp(double value);
// `value` printed with the decimals that ticks `step` apart need; "-0" printed as "0".
std::string TickText(double value, double step);
// Up to three decimals, no trailing zeros: "10", "453.515".
std::string Milliseconds(double ms);
// 20 log10(peak), "-inf" for silence, one decimal.
std::string Dbfs(double peak);

// A plot area: data coordinates [x0, x1] x [y0, y1] drawn into the pixel box
// [left, right] x [top, bottom].
struct PlotArea {
    double x0, x1, y0, y1;
    double left, right, top, bottom;
    double X(double x) const { return left + (x - x0) * (right - left) / (x1 - x0); }
    double Y(double y) const { return bottom - (y - y0) * (bottom - top) / (y1 - y0); }
};

// A frame with ticks and labels on both axes and a grey line at y = 0 when it is in view.
void DrawAxes(std::ostringstream& svg, const PlotArea& area, const std::vector<double>& xTicks,
              const std::vector<double>& yTicks, const std::string& xLabel, const std::string& yLabel);

// Per column of a trace: the lowest and highest value it reaches (equal for one sample).
struct Column {
    double low, high;
    // Widens the column to reach `v`; a column still NaN (nothing in it yet) becomes just `v`.
    void Take(double v) {
        if (std::isnan(low)) low = high = v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

// One trace, x of column i at x0 + i * dx: a line through the points while every column is a
// single value, else (`banded`) the envelope between the lows and highs, each column's at
// x0 + (i + 1/2) dx. Columns holding NaN are gaps.
void DrawTrace(std::ostringstream& svg, const PlotArea& area, const std::vector<Column>& columns, double x0, double dx,
               bool banded, const std::string& colour, double width, double opacity);

// `format` with up to three numbers (printf conversions of doubles), as long as it comes out.
std::string SvgNumbers(const char* format, double a, double b = 0, double c = 0);

}  // namespace polflip::host
