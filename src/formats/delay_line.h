// One channel's time alignment: its output is its input a whole number of frames later, each
// sample moved byte for byte. A change of the delay while running crossfades from the old
// delay's output to the new one's over kDelayFadeFrames instead of jumping: no click. Where a
// delay reaches back before the line began to record, it reads silence (+0); after activation
// that is all, as with any delay; when the line began while running, its first recorded frames
// also fade in as they come out.
//
// The line records only while the plug-in asks for a delay: at delay 0 it costs nothing, and
// the next delay starts it afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace polflip {

inline constexpr std::uint32_t kDelayFadeFrames = 64;

// The longest delay a line takes at `rate` frames per second: 20 ms, rounded.
std::uint32_t MaxDelayFrames(double rate);

// A host's control value as whole frames of delay: rounded, 0 for NaN or below, at most `max`.
std::uint32_t DelayFrames(float control, std::uint32_t max);

class DelayLine {
public:
    // Frames a Push and its Read may hold at once.
    static constexpr std::size_t kMaxChunk = 256;

    // Allocates the line for delays up to `maxDelay`; Ready() says whether that succeeded (a
    // line made with no length is not).
    DelayLine() = default;
    explicit DelayLine(std::uint32_t maxDelay);
    bool Ready() const { return ring_ != nullptr; }
    std::uint32_t MaxDelay() const { return maxDelay_; }

    // The next Read takes its delay at once, over silence before it: the start of a stream.
    void Activate();
    // A block has run since activation on the plug-in's other paths: the next delay fades in.
    void Resume() { activated_ = false; }

    // Whether the line is delaying or crossfading: false, and the output is the input.
    bool Busy() const { return recording_; }

    // Records `n` <= kMaxChunk frames of input, then Read writes the same `n` frames of output
    // with `target` as the delay asked for (`in` may be `out`, or another channel's output,
    // once Push has taken it). After a Read at delay 0 with no crossfade left, the line stops.
    // No allocation, lock or system call.
    void Push(const float* in, std::size_t n);
    void Read(float* out, std::size_t n, std::uint32_t target);

private:
    // The recorded sample `index` frames after recording began, as a reader at `delay` sees
    // it: silence before the start, the first frames fading in where the delay is not 0.
    float At(std::int64_t index, std::uint32_t delay) const;

    std::uint32_t maxDelay_ = 0;
    std::size_t mask_ = 0;
    std::unique_ptr<float[]> ring_;
    bool recording_ = false;
    bool activated_ = true;      // no Read since Activate
    bool fadeIn_ = false;        // recording began while running, not at activation
    std::int64_t recorded_ = 0;  // frames pushed since recording began
    std::uint32_t delay_ = 0;
    std::uint32_t from_ = 0;  // the delay a crossfade leaves
    std::uint32_t fade_ = 0;  // frames of it done; 0: none under way
};

}  // namespace polflip
