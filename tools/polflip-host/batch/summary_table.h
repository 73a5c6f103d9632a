// The table that ends a batch: one row per file with what was flipped, the verdict and the
// time it took, then the count of files done and failed. It fits 100 columns: a long file name
// is cut in the middle ("sessions/2024/...take-12.wav"), a long verdict at its end.
#pragma once

#include <string>
#include <vector>

namespace polflip::host {

struct BatchRow {
    std::string file;
    std::string flipped;  // "left", "left, right", "nothing", ...
    std::string verdict;  // "exact", "failed: ...", ...
    double seconds = 0;
    bool ok = false;
    bool ran = false;  // false: not started (interrupted first)
};

// `flippedColumn` false: file, verdict and time only.
std::string SummaryTable(const std::vector<BatchRow>& rows, bool flippedColumn = true);

}  // namespace polflip::host
