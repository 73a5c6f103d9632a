// The progress of a batch on stderr when it is a terminal: one line per running file and a
// total with an estimate of the time left, redrawn at most ten times a second. Every line the
// batch prints while it runs goes through Print, which keeps the board below it; with --quiet
// it prints only what goes to stderr (errors, and warnings about data that was not kept).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace polflip::host {

class ProgressBoard {
public:
    // `files` and `totalBytes`: all the work; `slots`: the files that run at once; `quiet`:
    // lines for stdout are left out.
    ProgressBoard(std::size_t slots, std::size_t files, uint64_t totalBytes, bool shown, bool quiet = false);
    ~ProgressBoard();
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    void Start(std::size_t slot, const std::string& label, uint64_t bytes);
    void Update(std::size_t slot, uint64_t done, uint64_t total);
    void Finish(std::size_t slot);
    // Prints one line (a newline is added) above the board.
    void Print(std::FILE* stream, const std::string& line);
    // Takes the board off the terminal for good.
    void Wipe();

private:
    struct Slot {
        std::string label;
        uint64_t bytes = 0;
        double part = 0;  // of the file done
        bool running = false;
    };
    void DrawLocked(bool force);
    void EraseLocked();

    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::size_t files_;
    std::size_t finished_ = 0;
    uint64_t totalBytes_;
    uint64_t finishedBytes_ = 0;
    bool shown_;
    bool quiet_;
    int drawnLines_ = 0;
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace polflip::host
