/*
 * Turns finished detections into one SVG picture with a panel for each comparison, stacked from
 * top to bottom. A panel holds a title, the verdict, two correlation traces on a shared lag axis,
 * a mark at the chosen lag and, when bands were measured, a second drawing of their phases. All
 * the pieces append to one string stream, so what is written later is painted over what came
 * before. The helpers keep no state between calls: positions come from the PlotArea given to them,
 * built from the layout constants. The place the picture is written to is settled separately, so
 * that it can be checked before the analysis starts.
 */
#include "detect/correlation_plot.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "detect/phase_bands.h"
#include "plot/svg_plot.h"

namespace polflip::host {

namespace {

// The heights have to agree with the offsets used while drawing. A panel is 290 + 62 + 150 + 10 =
// 512 pixels: its plot starts 40 down and ends at 240, the bands run from 302 to 452, and the
// remaining 60 hold the axis text and the space before the next title. Raising a height without
// kPanel makes panels overlap.
constexpr int kWidth = 960, kLeft = 80, kRight = 30, kTop = 40, kPlotHeight = 200;
// Under each correlation, the bands' phases: a drawing of its own below it.
constexpr int kBandsGap = 62, kBandsHeight = 150, kPanel = 290 + kBandsGap + kBandsHeight + 10;
// A generous average advance of a 13-pixel sans-serif character, for placing labels.
constexpr double kCharacterWidth = 8;

// The correlation per pixel column: lows and highs where the lags outnumber the columns.
std::vector<Column> Columns(const Correlation& correlation, std::size_t columns, bool& banded) {
    // Decides between one entry per lag and one per pixel column, and tells the caller through
    // `banded`, which then has to space the entries accordingly.
    const std::size_t lags = correlation.values.size();
    banded = lags > columns;
    const std::size_t n = banded ? columns : lags;
    std::vector<Column> out(n, Column{NAN, NAN});
    for (std::size_t i = 0; i < lags; ++i) {
        // Since i < lags, i * n / lags stays below n, and with more lags than columns no column is
        // skipped. With 1921 lags over 850 columns, the last lag, 1920, lands in column 849.
        out[banded ? i * n / lags : i].Take(correlation.values[i]);
    }
    return out;
}

void DrawCorrelation(std::ostringstream& svg, const PlotArea& area, const Correlation& correlation, double msPerLag,
                     const std::string& colour, double width) {
    bool banded = false;
    const std::vector<Column> columns = Columns(correlation, std::size_t(area.right - area.left), banded);
    // The trace starts at -maxLag in both cases. Unbanded entries are one lag apart, so 2 * maxLag
    // + 1 of them end exactly at +maxLag; banded ones share the whole span equally. With maxLag
    // 960 at 48 kHz the span is 40 ms, or about 0.047 ms for each of 850 columns.
    const double span = 2.0 * correlation.maxLag * msPerLag;
    const double dx = banded ? span / double(columns.size()) : msPerLag;
    DrawTrace(svg, area, columns, -correlation.maxLag * msPerLag, dx, banded, colour, width, banded ? 0.6 : 1.0);
}

// The chosen lag's label beside its mark: to the right of it, or to its left where it would
// run past the picture's right edge (a lag near the end of the window).
std::string PeakLabel(double x, double y, const std::string& text) {
    // The width is an estimate from the byte count, as nothing here measures text. A 40-character
    // label counts as 320 pixels, so it moves to the left of its mark once x passes 630.
    const double width = kCharacterWidth * double(text.size());
    const bool left = x + 6 + width > kWidth - 4;
    return SvgNumbers("<text class=\"chosen-lag-label\" x=\"%.2f\" y=\"%.2f\" fill=\"#c00\"", left ? x - 6 : x + 6, y) +
           (left ? " text-anchor=\"end\">" : ">") + XmlText(text) + "</text>\n";
}

// Each band's phase as a dot at its frequency, its area by the band's share of the common
// signal; the bands the verdict judged filled, the others hollow; the phase an inversion
// (180) or a polarity (0) reads drawn as a dashed line.
void DrawBands(std::ostringstream& svg, const PlotArea& area, const Comparison& c) {
    const std::vector<BandPhase>& bands = c.phase.bands;
    DrawAxes(svg, area, {}, {-180, -90, 0, 90, 180},
             "third-octave band (dot area: share of the common signal; filled: judged)", "phase (deg)");
    // The sign of the best correlation picks the target. Since -180 and 180 are the same phase, an
    // inversion gets a line at both edges of the plot: a band at -178 is as close to it as one at
    // +178.
    const double target = c.verdict.best < 0 ? 180 : 0;
    for (const double phase : target == 180 ? std::vector<double>{-180, 180} : std::vector<double>{0}) {
        svg << SvgNumbers("<line class=\"bands-target\" x1=\"%.2f\" x2=\"%.2f\"", area.left, area.right)
            << SvgNumbers(" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#1f5fbf\" stroke-dasharray=\"5 4\"/>\n", area.Y(phase),
                          area.Y(phase));
    }
    // Dots are sized against the largest share of this comparison, so sizes can't be compared
    // between panels.
    double most = 0;
    for (const BandPhase& band : bands) most = std::max(most, band.share);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const BandPhase& band = bands[i];
        const double x = area.X(double(i)), y = area.Y(band.phase);
        // Every octave named (31.5, 63, 125 Hz ...).
        if (i % 3 == 0)
            svg << SvgNumbers("<line class=\"x-tick\" x1=\"%.2f\" x2=\"%.2f\"", x, x)
                << SvgNumbers(" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#888\"/>", area.bottom, area.bottom + 5)
                << SvgNumbers("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" fill=\"#444\">", x, area.bottom + 18)
                << XmlText(BandName(band)) << "</text>\n";
        // The square root is there because a dot's area grows with the square of its radius. The
        // radius runs from 1.5 to 8.5: a band with a quarter of the largest share gets 1.5 + 7 *
        // 0.5 = 5. When all shares are zero, the test avoids dividing by zero and leaves the
        // smallest dot.
        const double radius = 1.5 + 7 * std::sqrt(most > 0 ? band.share / most : 0);
        const bool judged = Judged(band);
        svg << "<circle class=\"" << (judged ? "band-judged" : "band") << "\""
            << SvgNumbers(" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"", x, y, radius)
            << (judged ? " fill=\"#e07b00\" stroke=\"#a05000\"/>\n" : " fill=\"none\" stroke=\"#999\"/>\n");
    }
}

}  // namespace

std::string CorrelationPlotSvg(const std::vector<Detection>& detections) {
    // The height goes into the opening tag, so the panels of all detections are counted before
    // anything is drawn.
    std::size_t panels = 0;
    for (const Detection& d : detections) panels += d.comparisons.size();
    const int height = kTop + int(panels) * kPanel + 10;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text class=\"title\" x=\"" << kLeft << "\" y=\"24\" font-size=\"15\">Correlation against lag: "
        << "whole file (blue), loudest stretches (orange)</text>\n";
    std::size_t panel = 0;
    for (const Detection& detection : detections) {
        for (const Comparison& c : detection.comparisons) {
            const double top = kTop + double(panel++) * kPanel + 40;
            const double msPerLag = 1000.0 / detection.sampleRate;
            // At least one lag to each side, so that a window of zero lags still gives the axis a
            // range with some width.
            const double reach = std::max(c.whole.maxLag * msPerLag, msPerLag);
            const PlotArea area{-reach, reach, -1, 1, double(kLeft), double(kWidth - kRight), top, top + kPlotHeight};
            const PolarityFinding& v = c.verdict;
            svg << "<text class=\"comparison\" x=\"" << kLeft << "\" y=\"" << top - 24 << "\" font-weight=\"bold\">"
                << XmlText(detection.file + ": " + c.subject + " against " + c.reference) << "</text>\n"
                << "<text class=\"verdict\" x=\"" << kLeft << "\" y=\"" << top - 8 << "\">"
                << XmlText(VerdictText(v, c.subject, c.reference)) << "</text>\n";
            DrawAxes(svg, area, RoundTicks(-reach, reach, 10), RoundTicks(-1, 1, 4),
                     "lag of the " + c.subject + " behind " + c.reference + " (ms)", "correlation");
            // The loudest stretches go first so that the thicker whole-file trace lies on top
            // where the two meet.
            DrawCorrelation(svg, area, c.loudest, msPerLag, "#e07b00", 1.2);
            DrawCorrelation(svg, area, c.whole, msPerLag, "#1f5fbf", 1.8);
            // The chosen lag: the strongest peak of the whole file.
            const double lagMs = c.wholeFinding.lag * msPerLag;
            const double x = area.X(lagMs), y = area.Y(c.wholeFinding.best);
            svg << SvgNumbers("<line class=\"chosen-lag\" x1=\"%.2f\" x2=\"%.2f\" ", x, x)
                << SvgNumbers("y1=\"%.2f\" y2=\"%.2f\" stroke=\"#c00\" stroke-dasharray=\"4 3\"/>\n", area.top,
                              area.bottom)
                << SvgNumbers("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"none\" stroke=\"#c00\"/>\n", x, y)
                << PeakLabel(x, c.wholeFinding.best < 0 ? area.bottom - 8 : area.top + 14,
                             "lag " + SvgNumbers("%+.0f frames (%+.3f ms), r %+.3f", c.wholeFinding.lag, lagMs,
                                                 c.wholeFinding.best));
            // Without bands the space below the plot stays blank, as the panel height is the same
            // for all comparisons.
            if (!c.phase.bands.empty()) {
                const double bandsTop = area.bottom + kBandsGap;
                // The x axis counts bands, not hertz: band i sits at x = i, and half a step at
                // each end keeps the first and last dots off the frame.
                const PlotArea bands{-0.5,          double(c.phase.bands.size()) - 0.5,
                                     -180,          180,
                                     double(kLeft), double(kWidth - kRight),
                                     bandsTop,      bandsTop + kBandsHeight};
                svg << "<text class=\"bands-title\" x=\"" << kLeft << "\" y=\"" << bandsTop - 8 << "\">"
                    << XmlText(SvgNumbers("Phase by band, the signals aligned at %+.2f frames", c.phase.lag))
                    << "</text>\n";
                DrawBands(svg, bands, c);
            }
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

std::unique_ptr<SideOutput> PlotPlace(const DetectRequest& request, const std::vector<std::string>& inputs) {
    if (request.plot.empty()) return nullptr;
    // The reference is read too, so it joins the files the plot must not replace. A batch has
    // already taken it out of its inputs, which makes this the place where it is added back.
    std::vector<std::string> read = inputs;
    if (!request.detection.reference.empty()) read.push_back(request.detection.reference);
    return std::make_unique<SideOutput>(request.plot, "the plot", request.plotOverwrite, read);
}

}  // namespace polflip::host
