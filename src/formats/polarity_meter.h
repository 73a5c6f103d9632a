// The stereo plug-in's polarity meter: the correlation of the right input against the left over
// a sliding window, at every lag within 5 ms each way, and from the best lag a verdict by the
// same rules as the host's detect: the sign of the correlation at the best lag, unless it is
// weak, a peak of the other sign is nearly as strong, or a channel is silent.
//
// The window is exponential, 300 ms long, and slides a block at a time: each block's products
// at every lag are summed, and the older sums decay by the block's length. The lag convention is
// detect's: a positive lag is the right channel that many frames late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace polflip {

// What the meter's output ports show.
struct MeterReading {
    float correlation = 0;  // at the best lag, -1 to 1
    float lagFrames = 0;
    float lagMs = 0;
    float verdict = 0;  // -1 inverted, 1 in polarity, 0 cannot tell
};

class PolarityMeter {
public:
    // Frames taken in one step; Add takes any number, a step at a time.
    static constexpr std::size_t kStep = 256;

    PolarityMeter() = default;
    // Allocates the meter for `rate` frames per second; Ready() says whether that succeeded.
    explicit PolarityMeter(double rate);
    bool Ready() const { return sums_ != nullptr; }
    int MaxLag() const { return maxLag_; }

    // Forgets everything heard: the start of a stream.
    void Reset();

    // Takes the next `frames` frames of both inputs; reads them all before it returns. No
    // allocation, lock or system call.
    void Add(const float* left, const float* right, std::size_t frames);

    const MeterReading& Reading() const { return reading_; }

private:
    void Step(std::size_t n);
    void Judge();

    double rate_ = 0;
    int maxLag_ = 0;
    std::size_t lags_ = 0;                                  // 2 maxLag + 1
    std::size_t history_ = 0;                               // 2 maxLag frames kept from step to step
    std::unique_ptr<float[]> left_, right_;                 // history_ + kStep frames each
    std::unique_ptr<float[]> step_;                         // one step's products per lag
    std::unique_ptr<double[]> sums_;                        // the window's products per lag
    double leftEnergy_ = 0, rightEnergy_ = 0, weight_ = 0;  // the window's, weight in frames
    MeterReading reading_;
};

}  // namespace polflip
