// detect's drawing: for each comparison, the correlation against the lag over the whole file
// and over its loudest stretches, the chosen lag marked; under it, each third-octave band's
// phase at that lag, its weight and whether the verdict judged it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detect/detect_command.h"
#include "detect/polarity_detect.h"
#include "files/side_output.h"

namespace polflip::host {

// The drawing as SVG text.
std::string CorrelationPlotSvg(const std::vector<Detection>& detections);

// The place of detect's --plot, checked before any file is read: an output under the rules of
// OUT (never one of the run's inputs, a device, FIFO or standard output; -y to replace one, -n to
// refuse). Null without --plot.
std::unique_ptr<SideOutput> PlotPlace(const DetectRequest& request, const std::vector<std::string>& inputs);

}  // namespace polflip::host
