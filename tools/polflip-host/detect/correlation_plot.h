// detect's drawing: for each comparison, the correlation against the lag over the whole file
// and over its loudest stretches, the chosen lag marked.
#pragma once

#include <string>
#include <vector>

#include "detect/polarity_detect.h"

namespace polflip::host {

// Writes the drawing to `path` through a temporary file; throws HostError when it cannot.
void WriteCorrelationPlot(const std::string& path, const std::vector<Detection>& detections);

}  // namespace polflip::host
