/*
 * Draws a 40-column bar on stderr by rewriting a single line from its start, and erases that line
 * from Finish or, at the latest, the destructor.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace polflip::host {

ProgressBar::ProgressBar(std::string label, uint64_t total, bool quiet)
    : label_(std::move(label)), total_(total), shown_(!quiet && total > 0 && isatty(STDERR_FILENO)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    constexpr int kWidth = 40;
    // A count beyond the total is taken as full, which keeps the fill within 0 to 40; half done
    // gives 20 marks and 50%.
    const double part = done >= total_ ? 1.0 : double(done) / double(total_);
    const int filled = int(part * kWidth);
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "########################################",
                 kWidth - filled, "", int(part * 100));
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    drawn_ = false;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace polflip::host
