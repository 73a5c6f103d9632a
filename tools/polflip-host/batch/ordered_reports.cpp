/*
 * Holds each report until all those with lower indexes have arrived, then prints the run that is
 * now complete, under one lock so that threads cannot interleave: with 0 printed and 2 waiting, 1
 * releases both.
 */
#include "batch/ordered_reports.h"

#include <cstdio>

namespace polflip::host {

void OrderedReports::Done(std::size_t index, std::string report, ProgressBoard& board) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_[index] = std::move(report);
    for (; next_ < reports_.size() && reports_[next_]; ++next_) {
        std::string& text = *reports_[next_];
        if (text.empty()) continue;
        if (direct_) {
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        } else {
            text.pop_back();  // Print adds the last newline
            board.Print(stdout, text);
        }
        text.clear();
    }
}

}  // namespace polflip::host
