// Generated signals for the analysis cases: the same samples on every run and every machine
// that has the same standard library.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host_run.h"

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

// `text` spoken by espeak-ng, mono at its own rate (into `rate`); empty when espeak-ng fails.
inline std::vector<float> SpokenWords(const std::string& text, int& rate) {
    ScratchFolder folder;
    const std::string path = folder / "speech.wav";
    const std::string command = "espeak-ng -w '" + path + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return {};
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> s(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, s.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    s.resize(std::size_t(info.frames));
    return s;
}

}  // namespace polflip::test
