/*
 * Draws a block of lines on stderr and redraws it in place with terminal escape codes. Workers
 * report through Start, Update and Finish on their own slots; one mutex covers the slots, the
 * totals and the terminal, and the methods ending in Locked expect it to be held. The number of
 * lines last drawn links drawing and erasing: it tells how far to move the cursor up.
 */
#include "batch/progress_board.h"

#include <algorithm>

#include "cli/progress_bar.h"

namespace polflip::host {

namespace {

std::string Bar(double part, int width) {
    // Clamped so that the fill stays between the brackets; a part of 0.5 at width 30 fills 15.
    const int filled = std::clamp(int(part * width), 0, width);
    std::string bar(std::size_t(width) + 2, ' ');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, filled, '#');
    return bar;
}

// The end of a long path, which tells the files apart.
std::string Fit(const std::string& label, std::size_t width) {
    if (label.size() <= width) return label + std::string(width - label.size(), ' ');
    // Counts bytes, and needs a width of at least 3: at 40, the dots and the last 37 bytes.
    return "..." + label.substr(label.size() - (width - 3));
}

}  // namespace

ProgressBoard::ProgressBoard(std::size_t slots, std::size_t files, uint64_t totalBytes, bool shown, bool quiet)
    : slots_(slots),
      files_(files),
      totalBytes_(totalBytes),
      shown_(shown),
      quiet_(quiet),
      start_(std::chrono::steady_clock::now()) {}

ProgressBoard::~ProgressBoard() { Wipe(); }

void ProgressBoard::Start(std::size_t slot, const std::string& label, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot] = Slot{label, bytes, 0, true};
    DrawLocked(false);
}

void ProgressBoard::Update(std::size_t slot, uint64_t done, uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A total of 0 would divide by zero, so it counts as nothing done.
    slots_[slot].part = total ? std::min(1.0, double(done) / double(total)) : 0;
    DrawLocked(false);
}

void ProgressBoard::Finish(std::size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The whole size counts, however far the updates got. Clearing the slot under the same lock
    // keeps its bytes from being counted twice.
    finishedBytes_ += slots_[slot].bytes;
    ++finished_;
    slots_[slot] = Slot{};
    DrawLocked(false);
}

void ProgressBoard::Print(std::FILE* stream, const std::string& line) {
    if (quiet_ && stream == stdout) return;
    std::lock_guard<std::mutex> lock(mutex_);
    EraseLocked();
    // The other stream is flushed first, so that text already waiting there comes out before this
    // line.
    std::fflush(stream == stderr ? stdout : stderr);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    DrawLocked(true);
}

void ProgressBoard::Wipe() {
    std::lock_guard<std::mutex> lock(mutex_);
    EraseLocked();
    // Later draws now do nothing, while Print still works; the destructor's second call finds
    // nothing to erase.
    shown_ = false;
}

void ProgressBoard::EraseLocked() {
    if (!drawnLines_) return;
    // Moves up to the first line of the board and clears from there to the end of the screen.
    std::fprintf(stderr, "\033[%dF\033[J", drawnLines_);
    std::fflush(stderr);
    drawnLines_ = 0;
}

void ProgressBoard::DrawLocked(bool force) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // A board that is not on the screen is drawn at once, whatever the time since the last draw.
    if (!force && drawnLines_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string text;
    if (drawnLines_) text += "\033[" + std::to_string(drawnLines_) + "F";
    int lines = 0;
    double doneBytes = double(finishedBytes_);
    for (const Slot& slot : slots_) {
        if (!slot.running) continue;
        doneBytes += slot.part * double(slot.bytes);
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", int(slot.part * 100));
        text += "\033[2K" + Fit(slot.label, 40) + " " + Bar(slot.part, 30) + " " + percent + "\n";
        ++lines;
    }
    const double part = totalBytes_ ? std::min(1.0, doneBytes / double(totalBytes_)) : 0;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char total[160];
    std::snprintf(total, sizeof total, "%3d%%  %zu of %zu files", int(part * 100), finished_, files_);
    text += "\033[2K" + Fit("total", 40) + " " + Bar(part, 30) + " " + total + ", " + TimeTakenAndLeft(elapsed, part);
    // Clears lines left from a taller board: going from 4 running files to 3 leaves one old line
    // below the total.
    text += "\n\033[J";
    ++lines;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    drawnLines_ = lines;
}

}  // namespace polflip::host
