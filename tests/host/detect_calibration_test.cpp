// The verdict and its confidence word on a set of cases made here: speech from espeak-ng, drum
// and cymbal hits, chords, noise; each inverted or not, delayed up to the lag window, filtered
// (high-pass, low-pass, all-pass), at other levels and under added noise. No case may get a
// wrong polarity, a phase shift may never pass for a polarity, and at most one case in ten
// that has an answer may be left at "cannot tell".
//
// With POLFLIP_CALIBRATION_TABLE=FILE set, the table of every case is written to FILE in
// Markdown (docs/detect-calibration.md holds it).
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "detect/correlation.h"
#include "detect/polarity_verdict.h"
#include "host_run.h"
#include "test_signals.h"

namespace polflip::host {
namespace {

using Signal = std::vector<float>;
using polflip::test::kPi;
using polflip::test::Noise;
using polflip::test::Shifted;

// Builds pairs of signals with a known relation and checks the verdict that the correlator and
// Decide reach on them. Cases makes the sources, passes them through the filters, delays, gains
// and noise, and notes the expected polarity and lag. Analyse correlates one pair and marks the
// result wrong or undecided; the test loop tallies these marks and turns each into a table row.
// The synthetic sources use fixed seeds, so a change in the table points to the detector or to the
// signal code. Speech has its own sample rate, which travels with each case.
constexpr int kRate = 48000;

// --- Sources -------------------------------------------------------------------------------

Signal Speech(int& rate) {
    // The rate comes back through the reference and need not equal kRate, so filters and lags for
    // speech must use it. An empty signal makes Cases skip the speech rows.
    return polflip::test::SpokenWords("Two microphones hear one voice. Is this take inverted, or only filtered?", rate);
}

// One biquad section (the audio-EQ cookbook forms), run over a signal.
struct Biquad {
    // Already divided by a0. The recurrence subtracts a1 and a2, so their signs are those of the
    // denominator.
    double b0, b1, b2, a1, a2;
    // The default q of about 0.707 gives low-pass and high-pass a flat passband that is 3 dB down
    // at hz. Any kind other than those two names yields an all-pass, so a misspelt name is not
    // reported.
    static Biquad Make(const char* kind, double hz, int rate, double q = std::sqrt(0.5)) {
        const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        const std::string k = kind;
        if (k == "lowpass") return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
        if (k == "highpass") return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
        // The numerator is the denominator in reverse order, which keeps the gain at 1 for every
        // frequency while the phase turns from 0 to -360 degrees, passing -180 at hz.
        return {(1 - alpha) / a0, -2 * c / a0, 1, -2 * c / a0, (1 - alpha) / a0};  // all-pass
    }
    // The history lives in locals that start at zero, so one section can filter several signals
    // without one leaking into the next.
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

// A first-order all-pass (phase 0 to -180 degrees through -90 at `hz`) or high-pass.
Signal FirstOrder(const Signal& x, double hz, int rate, bool highPass) {
    // The coefficient places the -90 degree point at hz. At hz = rate / 4, t is 1 and a is 0,
    // leaving a delay of one frame, which is a quarter turn at that frequency.
    const double t = std::tan(kPi * hz / rate), a = (t - 1) / (t + 1);
    Signal y(x.size());
    double x1 = 0, y1 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double allPass = a * x[i] + x1 - a * y1;
        x1 = x[i], y1 = allPass;
        // The all-pass returns low frequencies unchanged and the highest ones negated. Half the
        // difference therefore cancels the lows and keeps the highs at full level.
        y[i] = float(highPass ? (x[i] - allPass) / 2 : allPass);
    }
    return y;
}

// Silent before `at` seconds, 1 at that moment, then down to about 0.37 after each further `decay`
// seconds.
Signal Envelope(std::size_t frames, int rate, double at, double decay) {
    Signal e(frames, 0.0f);
    for (std::size_t i = std::size_t(at * rate); i < frames; ++i) e[i] = float(std::exp(-(double(i) / rate - at) / decay));
    return e;
}

// Kicks (a falling tone with a click) and snares (a noise burst over a tone), four beats.
Signal Drums(unsigned seed) {
    const std::size_t frames = std::size_t(1.6 * kRate);
    Signal s(frames, 0.0f);
    const Signal noise = Noise(frames, seed, 0.3f);
    for (int beat = 0; beat < 4; ++beat) {
        const double at = 0.05 + 0.4 * beat;
        const std::size_t start = std::size_t(at * kRate);
        // Every hit is added through to the end of the signal, so its tail overlaps the later
        // beats, which start 0.4 s apart.
        for (std::size_t i = start; i < frames; ++i) {
            const double t = double(i - start) / kRate;
            if (beat % 2 == 0) {
                // The phase is the integral of a pitch of 50 + 100 * exp(-t / 0.03) Hz, so the
                // tone slides from 150 to 50 Hz without a jump. Multiplying t by the momentary
                // pitch would give a different sweep.
                const double phase = 2 * kPi * (50 * t + 100 * 0.03 * (1 - std::exp(-t / 0.03)));
                s[i] += float(0.6 * std::exp(-t / 0.15) * std::sin(phase) + (t < 0.002 ? 0.3 * noise[i] : 0));
            } else {
                s[i] += float(std::exp(-t / 0.08) * (0.5 * noise[i] + 0.2 * std::sin(2 * kPi * 190 * t)));
            }
        }
    }
    return s;
}

// A cymbal: bright noise (above about 3 kHz) struck once and ringing out.
Signal Cymbal(unsigned seed, std::size_t frames) {
    // Two second-order sections in a row fall by 24 dB per octave below 3 kHz, leaving little
    // low-frequency energy for the detector to lean on.
    const Signal bright = Biquad::Make("highpass", 3000, kRate)(Biquad::Make("highpass", 3000, kRate)(Noise(frames, seed, 0.5f)));
    const Signal e = Envelope(frames, kRate, 0.05, 0.35);
    Signal s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = bright[i] * e[i];
    return s;
}

// Chords of notes with six harmonics each, a new chord every 250 ms, struck and decaying.
Signal Chords() {
    const std::size_t frames = std::size_t(2.0 * kRate);
    const double chords[4][3] = {{220, 277.2, 329.6}, {196, 246.9, 293.7}, {174.6, 220, 261.6}, {164.8, 207.7, 246.9}};
    Signal s(frames, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const int chord = int(t / 0.25) % 4;
        const double local = std::fmod(t, 0.25);
        double v = 0;
        // Harmonic h has amplitude 1 / (h * h), so the sixth is at 1/36, and starts h radians into
        // its cycle.
        for (double f : chords[chord])
            for (int h = 1; h <= 6; ++h) v += std::sin(2 * kPi * f * h * t + h) / (h * h);
        // The 5 ms ramp starts each chord from zero instead of with a step. By the end of its 250
        // ms the decay has brought it to about 0.29.
        s[i] = float(0.15 * v * std::exp(-local / 0.2) * std::min(1.0, local / 0.005));
    }
    return s;
}

// --- Transforms ----------------------------------------------------------------------------

Signal Scaled(Signal s, float gain) {
    // A negative gain inverts as well as scales: -0.1 is an inversion at -20 dB.
    for (float& v : s) v *= gain;
    return s;
}

Signal Plus(Signal s, const Signal& more) {
    // The result keeps the length of `s`; a longer `more` is cut and a shorter one leaves the tail
    // as it was.
    for (std::size_t i = 0; i < s.size() && i < more.size(); ++i) s[i] += more[i];
    return s;
}

// `s` with noise added at `snrDb` below its own level.
Signal WithNoise(const Signal& s, double snrDb, unsigned seed) {
    double energy = 0;
    for (float v : s) energy += double(v) * v;
    // An snrDb of 6 gives noise at about half the signal's level, and -6 about twice it. `s` must
    // not be empty, since its energy is divided by its size.
    const float rms = float(std::sqrt(energy / double(s.size())) * std::pow(10.0, -snrDb / 20));
    return Plus(s, Noise(s.size(), seed, rms));
}

// A delay of a whole number of frames and a half: the mean of two neighbours.
Signal HalfFrameLate(const Signal& s, long frames) {
    // Each copy carries half the gain, so together they keep the level at low frequencies.
    // Averaging neighbours also dulls the highest ones.
    const Signal a = Shifted(s, frames, 0.5f), b = Shifted(s, frames + 1, 0.5f);
    return Plus(a, b);
}

// --- The cases -----------------------------------------------------------------------------

struct Case {
    std::string name;
    Signal reference, other;
    int rate;
    Polarity expected;
    // Positive when `other` comes later than `reference`, negative when it comes earlier.
    int lag = 0;  // where a polarity is expected
};

// The two flags are never both set: an undecided verdict is not a wrong one, even where an answer
// was expected, and the test limits it by count instead.
struct Outcome {
    Decision decision;
    bool wrong = false, undecided = false;
};

Outcome Analyse(const Case& c, int maxLag) {
    CrossCorrelator correlator(1, maxLag);
    const std::size_t frames = std::max(c.reference.size(), c.other.size());
    Signal reference = c.reference, other = c.other;
    // Add reads the same number of frames from both signals, so the shorter one is filled up with
    // silence first.
    reference.resize(frames, 0.0f);
    other.resize(frames, 0.0f);
    const float* y = other.data();
    correlator.Add(reference.data(), &y, frames);
    correlator.Finish();
    Outcome outcome;
    outcome.decision = Decide(correlator, 0, c.rate);
    const PolarityFinding& v = outcome.decision.verdict;
    outcome.undecided = v.polarity == Polarity::Undecided;
    const bool polarity = v.polarity == Polarity::Inverted || v.polarity == Polarity::InPolarity;
    // The lag is compared only for the two polarity verdicts, with one frame of slack: 24 passes
    // for an expected 23, 25 does not. Where Undecided is expected, any firm verdict is wrong.
    outcome.wrong = !outcome.undecided &&
                    (v.polarity != c.expected || (polarity && std::abs(v.lag - c.lag) > 1));
    return outcome;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](std::string name, Signal reference, Signal other, Polarity expected, int lag = 0, int rate = kRate) {
        cases.push_back({std::move(name), std::move(reference), std::move(other), rate, expected, lag});
    };
    const auto in = Polarity::InPolarity, inv = Polarity::Inverted, shift = Polarity::PhaseShifted,
               none = Polarity::Undecided;

    int speechRate = 0;
    const Signal speech = Speech(speechRate);
    // Skipping these 16 cases leaves 34, below the minimum of 40 that the test asserts, so missing
    // speech fails the test instead of shrinking it unseen.
    if (!speech.empty()) {
        const int r = speechRate;
        add("speech, same", speech, speech, in, 0, r);
        add("speech, inverted", speech, Scaled(speech, -1), inv, 0, r);
        add("speech, inverted, 31 frames late", speech, Shifted(speech, 31, -0.7f), inv, 31, r);
        add("speech, in polarity, 5 ms early", speech, Shifted(speech, -r / 200, 1), in, -r / 200, r);
        // Multiplied before dividing, because 95 / 10000 in integers is 0. The delay has to stay
        // below the window of rate / 100 frames for an answer to exist.
        add("speech, inverted, 9.5 ms late (window 10 ms)", speech, Shifted(speech, r * 95 / 10000, -1), inv, r * 95 / 10000, r);
        add("speech, inverted, at -20 dB", speech, Scaled(speech, -0.1f), inv, 0, r);
        add("speech, inverted, noise at 0 dB", speech, WithNoise(Scaled(speech, -1), 0, 21), inv, 0, r);
        add("speech, in polarity, noise at -6 dB", speech, WithNoise(speech, -6, 22), in, 0, r);
        // Such a filter turns each frequency by a different angle, so neither polarity describes
        // the result. Inverting it afterwards, as in the next case, does not change that.
        add("speech, high-pass 500 Hz", speech, Biquad::Make("highpass", 500, r)(speech), shift, 0, r);
        add("speech, high-pass 500 Hz, inverted", speech, Scaled(Biquad::Make("highpass", 500, r)(speech), -1), shift, 0, r);
        add("speech, low-pass 1 kHz", speech, Biquad::Make("lowpass", 1000, r)(speech), shift, 0, r);
        add("speech, all-pass 800 Hz", speech, Biquad::Make("allpass", 800, r)(speech), shift, 0, r);
        add("speech, first-order all-pass 1 kHz, inverted", speech, Scaled(FirstOrder(speech, 1000, r, false), -1), shift, 0, r);
        // A corner at 10 Hz turns 100 Hz by only about 6 degrees and higher frequencies by less,
        // so this filtered case still counts as a plain inversion.
        add("speech, inverted, DC blocker at 10 Hz", speech, Scaled(FirstOrder(speech, 10, r, true), -1), inv, 0, r);
        add("speech against unrelated noise", speech, Noise(speech.size(), 23, 0.1f), none, 0, r);
        add("speech, right channel silent", speech, Signal(speech.size(), 0.0f), none, 0, r);
    }

    const Signal drums = Drums(31);
    add("drums, same", drums, drums, in);
    add("drums, inverted", drums, Scaled(drums, -1), inv);
    add("drums, inverted, 240 frames late", drums, Shifted(drums, 240, -1), inv, 240);
    add("drums, in polarity, 3 ms late, at +6 dB", drums, Shifted(drums, 144, 2), in, 144);
    add("drums, inverted, noise at 6 dB", drums, WithNoise(Scaled(drums, -1), 6, 32), inv);
    add("drums, high-pass 500 Hz", drums, Biquad::Make("highpass", 500, kRate)(drums), shift);
    add("drums, high-pass 500 Hz, inverted", drums, Scaled(Biquad::Make("highpass", 500, kRate)(drums), -1), shift);
    add("drums, low-pass 200 Hz, inverted", drums, Scaled(Biquad::Make("lowpass", 200, kRate)(drums), -1), shift);
    // 720 frames exceed the 480 frame window at 48 kHz, so the true peak cannot be found and the
    // right answer is to give none.
    add("drums, inverted, beyond the window (15 ms)", drums, Shifted(drums, 720, -1), none);

    const std::size_t cymbalFrames = std::size_t(1.5 * kRate);
    const Signal cymbal = Cymbal(41, cymbalFrames);
    // Two microphones on one hit: each hears the cymbal with its own noise; the second 23
    // frames later and softer.
    const Signal takeA = WithNoise(cymbal, 20, 42), takeB = Plus(Shifted(cymbal, 23, 0.7f), Noise(cymbalFrames, 43, 0.005f));
    // The same noise seed as take B, and the noise is not negated: the two takes differ in the
    // sign of the cymbal alone.
    const Signal takeBInverted = Plus(Shifted(cymbal, 23, -0.7f), Noise(cymbalFrames, 43, 0.005f));
    add("cymbal, take B against take A", takeA, takeB, in, 23);
    // Swapping the two takes keeps the polarity and negates the lag.
    add("cymbal, take A against take B", takeB, takeA, in, -23);
    add("cymbal, take B inverted against take A", takeA, takeBInverted, inv, 23);
    add("cymbal, take A against take B inverted", takeBInverted, takeA, inv, -23);
    add("cymbal, all-pass 6 kHz", cymbal, Biquad::Make("allpass", 6000, kRate)(cymbal), shift);
    add("cymbal, inverted, noise at -3 dB", cymbal, WithNoise(Scaled(cymbal, -1), -3, 44), inv);

    const Signal chords = Chords();
    add("chords, same", chords, chords, in);
    add("chords, inverted", chords, Scaled(chords, -1), inv);
    add("chords, inverted, 100 frames late", chords, Shifted(chords, 100, -1), inv, 100);
    add("chords, in polarity, at -12 dB, noise at 10 dB", chords, WithNoise(Scaled(chords, 0.25f), 10, 51), in);
    add("chords, high-pass 500 Hz", chords, Biquad::Make("highpass", 500, kRate)(chords), shift);
    add("chords, low-pass 600 Hz, inverted", chords, Scaled(Biquad::Make("lowpass", 600, kRate)(chords), -1), shift);
    add("chords, all-pass 400 Hz", chords, Biquad::Make("allpass", 400, kRate)(chords), shift);

    const Signal noise = Noise(std::size_t(1.5 * kRate), 61, 0.2f);
    add("noise, inverted, 7 frames late", noise, Shifted(noise, 7, -1), inv, 7);
    add("noise, in polarity, 13 frames early, half level", noise, Shifted(noise, -13, 0.5f), in, -13);
    // The true delay lies between 10 and 11 frames, and the one frame of slack in Analyse accepts
    // either.
    add("noise, inverted, 10.5 frames late", noise, HalfFrameLate(Scaled(noise, -1), 10), inv, 10);
    add("noise, inverted, 9.9 ms late", noise, Shifted(noise, 475, -1), inv, 475);
    add("noise, inverted, noise at -10 dB", noise, WithNoise(Scaled(noise, -1), -10, 62), inv);
    // Noise 12.5 dB above the signal holds about 17.8 times its energy, so the correlation is near
    // -1 / sqrt(18.8) = -0.23. That is under the 0.3 the test demands for any confidence above
    // "low".
    add("noise, inverted, noise at -12.5 dB", noise, WithNoise(Scaled(noise, -1), -12.5, 63), inv);
    add("noise, high-pass 500 Hz", noise, Biquad::Make("highpass", 500, kRate)(noise), shift);
    add("noise, low-pass 2 kHz", noise, Biquad::Make("lowpass", 2000, kRate)(noise), shift);
    add("noise, low-pass 2 kHz, inverted", noise, Scaled(Biquad::Make("lowpass", 2000, kRate)(noise), -1), shift);
    add("noise, all-pass 1 kHz", noise, Biquad::Make("allpass", 1000, kRate)(noise), shift);
    add("noise against other noise", noise, Noise(noise.size(), 64, 0.2f), none);
    // Silence has no variance, so a normalised correlation would be 0 / 0; the detector still has
    // to come back with Undecided.
    add("noise, both channels silent", Signal(noise.size(), 0.0f), Signal(noise.size(), 0.0f), none);
    return cases;
}

std::string Row(const Case& c, const Outcome& o) {
    const PolarityFinding& v = o.decision.verdict;
    char line[512];
    // Longer text is cut at the buffer's size, not written past it. A case name must not contain a
    // vertical bar, which would split its table cell.
    std::snprintf(line, sizeof line, "| %s | %s | %s%s | %+.3f | %+d | %s | %d | %.0f |", c.name.c_str(),
                  VerdictName(c.expected), VerdictName(v.polarity), o.wrong ? " (WRONG)" : "", v.best, v.lag,
                  v.confidence.c_str(), v.judgedBands, v.bend);
    return line;
}

TEST(DetectCalibration, NoWrongVerdictAndFewUndecided) {
    const std::vector<Case> cases = Cases();
    ASSERT_GE(cases.size(), 40u) << "espeak-ng is needed (scripts/setup.sh installs it)";
    std::string table =
        "| case | expected | got | r | lag | confidence | bands judged | furthest turn (deg) |\n"
        "|---|---|---|---|---|---|---|---|\n";
    std::size_t answerable = 0, undecided = 0;
    for (const Case& c : cases) {
        // A window of 10 ms either way: 480 frames at 48 kHz.
        const Outcome o = Analyse(c, c.rate / 100);
        const PolarityFinding& v = o.decision.verdict;
        table += Row(c, o) + "\n";
        EXPECT_FALSE(o.wrong) << Row(c, o);
        // Cases without an answer stay out of both counts, so a correct "cannot tell" does not use
        // up the allowance.
        if (c.expected != Polarity::Undecided) {
            ++answerable;
            undecided += o.undecided;
        }
        // A word above "low" rests on a clear peak.
        if (v.confidence != "low") {
            EXPECT_GE(std::fabs(v.best), 0.3) << Row(c, o);
        }
    }
    // Multiplying avoids a rounded division. With all 50 cases, 45 have an answer, so four
    // undecided pass (40 <= 45) and five fail.
    EXPECT_LE(10 * undecided, answerable) << undecided << " of " << answerable << " answerable cases undecided\n" << table;
    // Reached even after failed expectations, since EXPECT does not end the test, so the table
    // also records the wrong rows.
    if (const char* path = std::getenv("POLFLIP_CALIBRATION_TABLE")) std::ofstream(path) << table;
    std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace polflip::host
