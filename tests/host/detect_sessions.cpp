#include "detect_sessions.h"

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>

#include "test_signals.h"

namespace polflip::test {

namespace {

using Signal = std::vector<float>;
using host::Polarity;

constexpr double kSound = 343;  // m/s
const std::string kKits = "/usr/share/hydrogen/data/drumkits/";

// --- Material ------------------------------------------------------------------------------

// A file's channels mixed to one, at its own rate; empty when it cannot be read.
Signal ReadMono(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> all(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    Signal mono(std::size_t(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += all[i * std::size_t(info.channels) + std::size_t(c)];
        mono[i] = float(sum / info.channels);
    }
    return mono;
}

// A stereo file as it is, left and right.
bool ReadStereo(const std::string& path, Signal& left, Signal& right, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    std::vector<float> all(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    if (info.channels != 2) return false;
    rate = info.samplerate;
    left.resize(std::size_t(info.frames));
    right.resize(std::size_t(info.frames));
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = all[2 * i], right[i] = all[2 * i + 1];
    return true;
}

// Piano-like notes from A1 to G5: slightly stretched harmonics, each decaying at its own rate.
Signal Piano(int rate) {
    const std::size_t frames = std::size_t(2.4 * rate);
    const double notes[4][2] = {{55, 0.0}, {130.8, 0.6}, {329.6, 1.2}, {784, 1.8}};  // Hz, start (s)
    Signal s(frames, 0.0f);
    for (const auto& note : notes) {
        for (std::size_t i = std::size_t(note[1] * rate); i < frames; ++i) {
            const double t = double(i) / rate - note[1];
            double v = 0;
            for (int h = 1; h <= 10; ++h) {
                const double f = note[0] * h * std::sqrt(1 + 0.0004 * h * h);
                if (f > rate / 2.2) break;
                v += std::sin(2 * kPi * f * t + 0.7 * h) * std::exp(-t * (1.5 + 0.6 * h)) / h;
            }
            s[i] += float(0.25 * v * std::min(1.0, t / 0.002));
        }
    }
    return s;
}

// Plucked strings (a delay line with an averaging filter), E2 to G3, as a DI would take them.
Signal Guitar(int rate, unsigned seed) {
    const std::size_t frames = std::size_t(2.0 * rate);
    const double notes[4] = {82.4, 110, 146.8, 196};
    Signal s(frames, 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pluck(-0.5f, 0.5f);
    for (int n = 0; n < 4; ++n) {
        const std::size_t period = std::size_t(std::lround(rate / notes[n]));
        std::vector<float> line(period);
        for (float& v : line) v = pluck(random);
        for (std::size_t i = std::size_t(0.5 * n * rate), k = 0; i < frames; ++i, ++k) {
            const std::size_t at = k % period;
            const float out = line[at];
            line[at] = 0.996f * 0.5f * (line[at] + line[(at + 1) % period]);
            s[i] += out;
        }
    }
    return s;
}

// --- Filters -------------------------------------------------------------------------------

// One biquad section (the audio-EQ cookbook forms) run over a signal.
struct Biquad {
    double b0, b1, b2, a1, a2;
    static Biquad Make(const std::string& kind, double hz, int rate, double q = std::sqrt(0.5), double gainDb = 0) {
        const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        if (kind == "peak") {
            const double a = std::pow(10.0, gainDb / 40), a0 = 1 + alpha / a;
            return {(1 + alpha * a) / a0, -2 * c / a0, (1 - alpha * a) / a0, -2 * c / a0, (1 - alpha / a) / a0};
        }
        const double a0 = 1 + alpha;
        if (kind == "lowpass") return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};  // high-pass
    }
    Signal operator()(const Signal& x) const {
        Signal y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x[i], y2 = y1, y1 = v;
            y[i] = float(v);
        }
        return y;
    }
};

Signal LowPass(const Signal& x, double hz, int rate) { return Biquad::Make("lowpass", hz, rate)(x); }
Signal HighPass(const Signal& x, double hz, int rate) { return Biquad::Make("highpass", hz, rate)(x); }

// The frequency below which half of the signal's energy lies, from a coarse spectrum.
double MedianHz(const Signal& x, int rate) {
    // Halving the interval: the energy that a steep low-pass lets through against the half.
    double total = 0;
    for (float v : x) total += double(v) * v;
    double lo = 20, hi = rate / 2.0;
    for (int step = 0; step < 30; ++step) {
        const double mid = std::sqrt(lo * hi);
        double below = 0;
        for (float v : LowPass(LowPass(x, mid, rate), mid, rate)) below += double(v) * v;
        (below < total / 2 ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

// --- Rooms ---------------------------------------------------------------------------------

// `x` convolved with `h`, by one transform each way.
Signal Convolve(const Signal& x, const std::vector<double>& h) {
    std::size_t n = 1;
    while (n < x.size() + h.size()) n <<= 1;
    std::vector<double> a(n, 0.0), b(n, 0.0), out(n);
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    std::vector<std::complex<double>> fa(n / 2 + 1), fb(n / 2 + 1);
    fftw_plan pa = fftw_plan_dft_r2c_1d(int(n), a.data(), reinterpret_cast<fftw_complex*>(fa.data()), FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(int(n), b.data(), reinterpret_cast<fftw_complex*>(fb.data()), FFTW_ESTIMATE);
    fftw_execute(pa);
    fftw_execute(pb);
    for (std::size_t k = 0; k < fa.size(); ++k) fa[k] *= fb[k] / double(n);
    fftw_plan back =
        fftw_plan_dft_c2r_1d(int(n), reinterpret_cast<fftw_complex*>(fa.data()), out.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(back);
    Signal y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = float(out[i]);
    return y;
}

struct Point {
    double x, y, z;
};

// A shoebox room 6 x 5 x 3 m: the impulse response from `source` to `mic` by image sources up
// to the second order (walls reflecting `reflect` of the pressure), each at its fractional
// delay, then a decaying tail of noise (`rt60` s) of its own for each microphone (`seed`).
std::vector<double> RoomResponse(Point source, Point mic, int rate, double reflect, double rt60, unsigned seed) {
    const double size[3] = {6, 5, 3};
    const double s[3] = {source.x, source.y, source.z}, m[3] = {mic.x, mic.y, mic.z};
    std::vector<double> h(std::size_t(0.5 * rate), 0.0);
    double direct = 0;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k) {
                const int order = std::abs(i) + std::abs(j) + std::abs(k);
                if (order > 2) continue;
                const int n[3] = {i, j, k};
                double d2 = 0;
                for (int a = 0; a < 3; ++a) {
                    // Image n along one axis: mirrored in the walls |n| times.
                    const double image = n[a] * size[a] + (n[a] % 2 == 0 ? s[a] : size[a] - s[a]);
                    d2 += (image - m[a]) * (image - m[a]);
                }
                const double d = std::sqrt(d2), at = d / kSound * rate,
                             gain = std::pow(reflect, order) / std::max(d, 0.05);
                if (order == 0) direct = at;
                const std::size_t whole = std::size_t(at);
                const double part = at - double(whole);
                if (whole + 1 < h.size()) h[whole] += gain * (1 - part), h[whole + 1] += gain * part;
            }
    // The diffuse tail from 15 ms after the direct sound, holding 3% of the energy of a direct
    // sound 1 m away (about as much as the direct sound 6 m away).
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    const std::size_t start = std::size_t(direct + 0.015 * rate);
    std::vector<double> tail(h.size(), 0.0);
    double energy = 0;
    for (std::size_t i = start; i < h.size(); ++i) {
        const double t = double(i - start) / rate;
        tail[i] = noise(random) * std::pow(10.0, -3 * t / rt60);
        energy += tail[i] * tail[i];
    }
    const double scale = energy > 0 ? std::sqrt(0.03 / energy) : 0;
    for (std::size_t i = start; i < h.size(); ++i) h[i] += scale * tail[i];
    return h;
}

// One branch of a pair of all-pass chains whose outputs differ by 90 degrees from about 0.2%
// to 49.8% of the rate: four second-order sections y[n] = c^2 (x[n] + y[n-2]) - x[n-2], the
// first branch one frame late.
Signal AllPassBranch(const Signal& x, bool first) {
    static const double kA[4] = {0.6923878, 0.9360654322959, 0.9882295226860, 0.9987488452737};
    static const double kB[4] = {0.4021921162426, 0.8561710882420, 0.9722909545651, 0.9952884791278};
    const double* c = first ? kA : kB;
    std::vector<double> v(x.begin(), x.end());
    for (int section = 0; section < 4; ++section) {
        const double k = c[section] * c[section];
        std::vector<double> y(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            y[i] = k * (v[i] + (i >= 2 ? y[i - 2] : 0)) - (i >= 2 ? v[i - 2] : 0);
        v = std::move(y);
    }
    Signal out(x.size(), 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(first ? (i >= 1 ? v[i - 1] : 0) : v[i]);
    return out;
}

// Every frequency turned by -90 degrees: a windowed Hilbert transformer of 1023 taps, centred
// so that it adds no delay.
Signal Hilbert(const Signal& x) {
    constexpr long kHalf = 511;
    std::vector<double> h(2 * kHalf + 1, 0.0);
    for (long n = -kHalf; n <= kHalf; ++n)
        if (n % 2 != 0)
            h[std::size_t(n + kHalf)] = 2 / (kPi * double(n)) * (0.54 + 0.46 * std::cos(kPi * double(n) / kHalf));
    Signal padded = x;
    padded.resize(x.size() + kHalf, 0.0f);
    const Signal y = Convolve(padded, h);
    return Signal(y.begin() + kHalf, y.end());
}

double Distance(Point a, Point b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// --- Helpers -------------------------------------------------------------------------------

Signal Scaled(Signal s, double gain) {
    for (float& v : s) v = float(v * gain);
    return s;
}

Signal Plus(Signal s, const Signal& more, double gain = 1) {
    for (std::size_t i = 0; i < s.size() && i < more.size(); ++i) s[i] += float(gain * more[i]);
    return s;
}

double Rms(const Signal& s) {
    double e = 0;
    for (float v : s) e += double(v) * v;
    return std::sqrt(e / double(std::max<std::size_t>(1, s.size())));
}

// `s` with its peak at `peak`.
Signal Normalised(Signal s, double peak = 0.5) {
    float most = 0;
    for (float v : s) most = std::max(most, std::fabs(v));
    return most > 0 ? Scaled(std::move(s), peak / most) : s;
}

// Noise `snrDb` under the level of `s`.
Signal WithNoise(const Signal& s, double snrDb, unsigned seed) {
    return Plus(s, Noise(s.size(), seed, float(Rms(s) * std::pow(10.0, -snrDb / 20))));
}

// A speaker cabinet: high-pass 90 Hz, a presence bump and a roll-off from 4.5 kHz, gently driven.
Signal Speaker(const Signal& x, int rate) {
    Signal y = Biquad::Make("highpass", 90, rate, 0.9)(x);
    y = Biquad::Make("peak", 1800, rate, 1.2, 5)(y);
    y = Biquad::Make("lowpass", 4500, rate, 1.0)(Biquad::Make("lowpass", 4500, rate, 0.6)(y));
    for (float& v : y) v = float(std::tanh(1.5 * v) / 1.5);
    return y;
}

uint32_t Fnv(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

bool HeldBack(const std::string& name) { return Fnv(name) % 3 == 0; }

std::vector<SessionCase> SessionCases(std::string& missing) {
    std::vector<SessionCase> cases;
    const auto in = Polarity::InPolarity, inv = Polarity::Inverted, shift = Polarity::PhaseShifted,
               none = Polarity::Undecided;
    auto add = [&](std::string name, Signal reference, Signal other, int rate, Polarity expected, int lagLow = 0,
                   int lagHigh = 0, double maxLagMs = 10) {
        SessionCase c;
        c.name = std::move(name);
        c.reference = std::move(reference);
        c.other = std::move(other);
        c.rate = rate;
        c.expected = expected;
        // Only an exact or filtered inversion must be found; the caller widens this.
        c.mayBeUndecided = expected == shift || (expected == in && c.name.find("copy") == std::string::npos);
        c.lagLow = lagLow;
        c.lagHigh = std::max(lagLow, lagHigh);
        c.maxLagMs = maxLagMs;
        const std::size_t frames = std::max(c.reference.size(), c.other.size());
        c.reference.resize(frames, 0.0f);
        c.other.resize(frames, 0.0f);
        // Both channels by one factor, to a peak of at most 0.9 as a recording would be.
        float peak = 0;
        for (std::size_t i = 0; i < frames; ++i)
            peak = std::max({peak, std::fabs(c.reference[i]), std::fabs(c.other[i])});
        if (peak > 0.9f)
            for (std::size_t i = 0; i < frames; ++i) c.reference[i] *= 0.9f / peak, c.other[i] *= 0.9f / peak;
        cases.push_back(std::move(c));
    };

    // The material: each mono, with its rate.
    struct Material {
        std::string name;
        Signal s;
        int rate;
        bool tonal;
    };
    std::vector<Material> materials;
    auto kit = [&](const std::string& name, const std::string& file, bool tonal) {
        int rate = 0;
        Signal s = ReadMono(kKits + file, rate);
        if (s.empty()) missing += (missing.empty() ? "" : ", ") + kKits + file;
        else materials.push_back({name, Normalised(std::move(s)), rate, tonal});
    };
    int speechRate = 0;
    Signal speech = SpokenWords("Two microphones hear one voice. Is this take inverted, or only filtered?", speechRate);
    if (speech.empty()) missing += (missing.empty() ? "" : ", ") + std::string("espeak-ng");
    else materials.push_back({"speech", Normalised(std::move(speech)), speechRate, true});
    materials.push_back({"piano", Normalised(Piano(48000)), 48000, true});
    materials.push_back({"guitar", Normalised(Guitar(48000, 7)), 48000, true});
    kit("kick", "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac", false);
    kit("snare", "ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac", false);
    kit("tom", "ColomboAcousticDrumkit/tom-low-1.flac", false);
    kit("crash", "ColomboAcousticDrumkit/crash20i__crash.flac", false);
    kit("djembe", "circAfrique v4/Djembe1 Slap.wav", false);
    kit("bongo", "Gimme A Hand 1.0/BongoHi-Hard.wav", false);
    if (!missing.empty()) return cases;

    // Exact scaled copies, some late.
    for (const Material& m : materials) {
        add(m.name + ", copy x -0.7", m.s, Scaled(m.s, -0.7), m.rate, inv);
        add(m.name + ", copy x +0.5, 12 frames late", m.s, Shifted(m.s, 12, 0.5f), m.rate, in, 12, 12);
        add(m.name + ", copy x -1, 40 frames late", m.s, Shifted(m.s, 40, -1), m.rate, inv, 40, 40);
        add(m.name + ", copy x -0.1 under noise at 10 dB", m.s, WithNoise(Scaled(m.s, -0.1), 10, Fnv(m.name)), m.rate,
            inv);
    }
    // Filtered copies, the tone changed outside the material's middle: low-passes at 1 to
    // 8 kHz above twice the middle, high-passes at 80 to 300 Hz under half of it.
    for (const Material& m : materials) {
        const double middle = MedianHz(m.s, m.rate), ms = m.rate / 1000.0;
        int k = 0;
        for (const double hz : {1000.0, 2000.0, 4000.0, 8000.0}) {
            if (hz >= m.rate / 2.5 || hz < 2 * middle) continue;
            const bool inverted = (k++ + int(m.name.size())) % 2 == 0;
            add(m.name + ", low-pass " + std::to_string(int(hz)) + " Hz" + (inverted ? ", inverted" : ""), m.s,
                Scaled(LowPass(m.s, hz, m.rate), inverted ? -1 : 1), m.rate, inverted ? inv : in, 0, int(ms));
        }
        for (const double hz : {80.0, 150.0, 300.0}) {
            if (hz > middle / 2) continue;
            const bool inverted = (k++ + int(m.name.size())) % 2 == 0;
            add(m.name + ", high-pass " + std::to_string(int(hz)) + " Hz" + (inverted ? ", inverted" : ""), m.s,
                Scaled(HighPass(m.s, hz, m.rate), inverted ? -1 : 1), m.rate, inverted ? inv : in, -int(ms), int(ms));
            // Thinning the low notes of a piano or a ringing drum leaves peaks of both signs
            // about as strong.
            cases.back().mayBeUndecided = true;
        }
        if (middle > 400 && middle < 2500)
            add(m.name + ", band-pass 200 Hz to 5 kHz, inverted, 3 ms late", m.s,
                Shifted(Scaled(LowPass(HighPass(m.s, 200, m.rate), 5000, m.rate), -0.8), m.rate * 3 / 1000, 1), m.rate,
                inv, m.rate * 5 / 2000, m.rate * 4 / 1000);
        if (middle > 400 && middle < 2500) cases.back().mayBeUndecided = true;
    }
    // Close and room microphones in a room: the close one 0.2 m from the source, the room
    // one 1 to 4 m away, inverted or not.
    {
        const Point source{2.1, 1.8, 1.2};
        const Point close{2.3, 1.8, 1.2};
        const Point rooms[4] = {{3.1, 1.7, 1.4}, {2.4, 3.7, 1.6}, {4.8, 2.9, 1.8}, {5.4, 4.0, 2.0}};
        unsigned seed = 100;
        for (const Material& m : materials) {
            for (int r = 0; r < 4; ++r) {
                const double extra = Distance(source, rooms[r]) - Distance(source, close);
                const double lagMs = 1000 * extra / kSound;
                const bool inverted = (r + int(m.name.size())) % 2 == 1;
                const double reflect = r % 2 == 0 ? 0.6 : 0.8, rt60 = r % 2 == 0 ? 0.3 : 0.6;
                const Signal a = Convolve(m.s, RoomResponse(source, close, m.rate, reflect, rt60, seed++));
                const Signal b = Convolve(m.s, RoomResponse(source, rooms[r], m.rate, reflect, rt60, seed++));
                const int lag = int(std::lround(lagMs * m.rate / 1000));
                char name[160];
                std::snprintf(name, sizeof name, "%s, room mic %.1f m away%s", m.name.c_str(),
                              Distance(source, rooms[r]), inverted ? ", inverted" : "");
                add(name, a, Scaled(b, inverted ? -1 : 1), m.rate, inverted ? inv : in, lag - 3,
                    lag + 5 * m.rate / 1000, lagMs > 9 ? 15 : 10);
                cases.back().mayBeUndecided = true;
            }
        }
    }
    // DI and amp: the amp a speaker's band-pass, gently driven, 1 to 3 ms later and heard in
    // a little room.
    for (const Material& m : materials) {
        if (!m.tonal) continue;
        for (const double ms : {1.0, 2.0, 3.0}) {
            const bool inverted = ms != 2.0;
            const int lag = int(std::lround(ms * m.rate / 1000));
            const Signal amp =
                WithNoise(Shifted(Speaker(m.s, m.rate), lag, inverted ? -1 : 1), 30, Fnv(m.name) + unsigned(ms));
            char name[160];
            std::snprintf(name, sizeof name, "%s, DI and amp %.0f ms later%s", m.name.c_str(), ms,
                          inverted ? ", inverted" : "");
            add(name, m.s, amp, m.rate, inverted ? inv : in, lag - 1, lag + m.rate * 3 / 2000);
            cases.back().mayBeUndecided = true;
        }
    }
    // The top and bottom of a snare: the bottom hears the other head, moving the other way
    // and darker, 0.5 ms later, and the wires louder; the bottom is inverted to the top.
    for (const Material& m : materials) {
        if (m.name != "snare" && m.name != "tom" && m.name != "djembe") continue;
        Signal envelope(m.s.size());
        double follow = 0;
        for (std::size_t i = 0; i < m.s.size(); ++i)
            envelope[i] = float(follow = std::max(double(std::fabs(m.s[i])), follow * 0.9995));
        Signal snares(m.s.size());
        const Signal buzz = Noise(m.s.size(), 71, 0.3f);
        const Signal bright = HighPass(HighPass(buzz, 2500, m.rate), 2500, m.rate);
        for (std::size_t i = 0; i < snares.size(); ++i) snares[i] = bright[i] * envelope[i];
        const int lag = m.rate / 2000;
        const Signal top = Plus(m.s, snares, 0.15);
        for (const double wire : {0.3, 0.6}) {
            const Signal bottom = Plus(Shifted(LowPass(m.s, 2500, m.rate), lag, -0.7f), Shifted(snares, lag, 1), wire);
            char name[160];
            std::snprintf(name, sizeof name, "%s, bottom mic against top, wires at %.1f", m.name.c_str(), wire);
            add(name, top, bottom, m.rate, inv, lag - 1, lag + m.rate / 1000);
            cases.back().mayBeUndecided = true;
        }
    }
    // Real stereo recordings from the drum kits, as shipped and with the right channel flipped.
    for (const char* file :
         {"ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-soft2.flac", "ColomboAcousticDrumkit/tom-hi-1.flac",
          "ColomboAcousticDrumkit/snare-opaque-normal-mic-rimshot2.flac", "ColomboAcousticDrumkit/crash16i__ride2.flac",
          "ColomboAcousticDrumkit/hihat-open-1.flac", "circAfrique v4/Djembe2 Tone.wav"}) {
        Signal left, right;
        int rate = 0;
        if (!ReadStereo(kKits + file, left, right, rate)) {
            missing += (missing.empty() ? "" : ", ") + kKits + file;
            continue;
        }
        const std::string name = std::string("stereo ") + file;
        add(name + ", as shipped", left, right, rate, in, -rate / 1000, rate / 1000);
        add(name + ", right flipped", left, Scaled(right, -1), rate, inv, -rate / 1000, rate / 1000);
        cases.back().mayBeUndecided = true;
    }
    // True phase turns: a pair of all-pass chains 90 degrees apart, every frequency turned by
    // 90 degrees, and a comb of two equal copies 2 ms apart (one channel their sum, the other
    // their difference).
    for (const Material& m : materials) {
        add(m.name + ", all-pass pair 90 degrees apart", AllPassBranch(m.s, true), AllPassBranch(m.s, false), m.rate,
            shift);
        add(m.name + ", all-pass pair 90 degrees apart, inverted", AllPassBranch(m.s, true),
            Scaled(AllPassBranch(m.s, false), -1), m.rate, shift);
        add(m.name + ", turned 90 degrees", m.s, Hilbert(m.s), m.rate, shift);
        add(m.name + ", turned -90 degrees", m.s, Scaled(Hilbert(m.s), -1), m.rate, shift);
        const Signal late = Shifted(m.s, m.rate / 500, 1);
        add(m.name + ", sum and difference of two equal copies 2 ms apart", Plus(m.s, late), Plus(m.s, late, -1),
            m.rate, shift);
    }
    // Nothing in common.
    add("speech against the kick", materials[0].s, Scaled(materials[3].s, 1), materials[0].rate, none);
    add("noise against other noise", Noise(48000, 5, 0.2f), Noise(48000, 6, 0.2f), 48000, none);
    add("silence", Signal(48000, 0.0f), Signal(48000, 0.0f), 48000, none);
    return cases;
}

}  // namespace polflip::test
