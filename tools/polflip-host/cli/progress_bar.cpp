/*
 * Redraws a single line on stderr, each time from a carriage return. Update works out the part
 * done and gets its times through TimeTakenAndLeft, and Finish wipes the line. They share drawn_:
 * Update sets it, and Finish, which the destructor also calls, does nothing without it, so calling
 * it twice does no harm.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace polflip::host {

std::string Duration(double seconds) {
    const long s = std::max(0L, std::lround(seconds));
    char text[32];
    if (s < 60) std::snprintf(text, sizeof text, "%ld s", s);
    else if (s < 3600) std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
    return text;
}

std::string TimeTakenAndLeft(double elapsedSeconds, double part) {
    std::string text = Duration(elapsedSeconds);
    // With a quarter done after 10 s, 10 * 0.75 / 0.25 gives "about 30 s left". The lower bound on
    // part also keeps the division away from zero.
    if (part > 0.01 && part < 1 && elapsedSeconds > 1)
        text += ", about " + Duration(elapsedSeconds * (1 - part) / part) + " left";
    return text;
}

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
    // A count past the total is held at 1, so the bar never gets wider than kWidth.
    const double part = done >= total_ ? 1.0 : double(done) / double(total_);
    const int filled = int(part * kWidth);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Cleared to the end: the times may get shorter.
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%  %s\033[K", label_.c_str(), filled,
                 "########################################", kWidth - filled, "", int(part * 100),
                 TimeTakenAndLeft(elapsed, part).c_str());
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    drawn_ = false;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace polflip::host
