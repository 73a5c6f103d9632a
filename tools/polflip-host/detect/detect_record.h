// detect's findings on one file as the record that both its printers use (batch/file_report.h).
#pragma once

#include "batch/file_report.h"
#include "detect/polarity_detect.h"

namespace polflip::host {

// The file's verdict is its most telling comparison's (inverted, then phase-shifted, then
// cannot tell, then in polarity); r, lag and confidence are that comparison's; each
// comparison in full under "comparisons".
FileReport DetectRecord(const Detection& detection);

}  // namespace polflip::host
