// Per-file reports of a batch printed in the order of the files, each as soon as those before
// it are out, so that the output does not depend on -j or on which file finishes first.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/progress_board.h"

namespace polflip::host {

class OrderedReports {
public:
    // `direct`: straight to stdout, past a quiet board that prints nothing there (the JSON
    // report of a -q run, which has no board on the terminal to keep clear of).
    OrderedReports(std::size_t files, bool direct) : reports_(files), direct_(direct) {}

    // The report of file `index`, whole lines; empty: nothing to print for it. Every file
    // must give one for those after it to be printed.
    void Done(std::size_t index, std::string report, ProgressBoard& board);

private:
    std::mutex mutex_;
    std::vector<std::optional<std::string>> reports_;
    bool direct_;
    std::size_t next_ = 0;
};

}  // namespace polflip::host
