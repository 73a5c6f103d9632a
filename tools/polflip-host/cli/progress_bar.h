// A progress bar on stderr with the time taken and the time left, shown only when stderr is a
// terminal and not silenced; redrawn at most ten times a second and wiped when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace polflip::host {

// Where a stream reports how far it is, when another display than its own bar shows it (the
// lines of a batch). Called from the stream's thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Update(uint64_t done, uint64_t total) = 0;
};

// "1 min 20 s", "45 s", "2 h 05 min".
std::string Duration(double seconds);

// "12 s, about 45 s left": the time taken so far and, once a hundredth of the work and a
// second have passed, the time the rest takes at the pace so far. `part` is from 0 to 1.
std::string TimeTakenAndLeft(double elapsedSeconds, double part);

class ProgressBar {
public:
    ProgressBar(std::string label, uint64_t total, bool quiet);
    ~ProgressBar();
    void Update(uint64_t done);
    void Finish();

private:
    std::string label_;
    uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace polflip::host
