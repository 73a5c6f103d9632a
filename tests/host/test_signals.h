// Generated signals for the analysis cases: the same samples on every run and every machine
// that has the same standard library.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace polflip::test {

inline constexpr double kPi = 3.14159265358979323846;

// Gaussian noise with standard deviation `rms`, from an mt19937 seeded with `seed`.
inline std::vector<float> Noise(std::size_t frames, unsigned seed, float rms) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, rms);
    std::vector<float> s(frames);
    for (float& v : s) v = noise(random);
    return s;
}

// `gain` times `s` delayed by `delay` frames (negative: ahead), zero where nothing arrives.
inline std::vector<float> Shifted(const std::vector<float>& s, long delay, float gain) {
    std::vector<float> out(s.size(), 0.0f);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const long from = long(i) - delay;
        if (from >= 0 && from < long(s.size())) out[i] = gain * s[std::size_t(from)];
    }
    return out;
}

}  // namespace polflip::test
