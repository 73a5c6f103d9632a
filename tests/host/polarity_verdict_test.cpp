// The verdict on synthetic signals of known polarity and delay: noise, speech, a sweep, and
// the signals that mislead a careless measure (silence, DC, clipping, a steady tone).
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "detect/correlation.h"
#include "host_run.h"
#include "detect/polarity_verdict.h"
#include "test_signals.h"

namespace polflip::host {
namespace {

using Signal = std::vector<float>;
using polflip::test::kPi;
using polflip::test::Noise;
using polflip::test::Shifted;

// A logarithmic sweep from 50 Hz to 10 kHz.
Signal Sweep(std::size_t frames, int rate) {
    Signal s(frames);
    // The frequency grows by the factor e^k over the whole length t1. Here k = ln(10000 / 50) = ln
    // 200, about 5.3, so equal stretches of time cover equal ratios of frequency.
    const double f0 = 50, f1 = 10000, t1 = double(frames) / rate, k = std::log(f1 / f0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The sine's argument is the integral of the momentary frequency f0 * exp(t / t1 * k), not
        // that frequency times t, which would sweep too far. Its slope gives 50 Hz at t = 0 and 50
        // * 200 = 10000 Hz at t = t1.
        s[i] = float(0.5 * std::sin(2 * kPi * f0 * t1 / k * (std::exp(t / t1 * k) - 1)));
    }
    return s;
}

// At 48 kHz a 1000 Hz tone has a period of 48 frames. A copy 12 frames late is a quarter period
// off and correlates to about zero at lag 0, with equally good peaks of opposite sign 24 frames
// apart.
Signal Tone(std::size_t frames, int rate, double hz) {
    Signal s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = float(0.5 * std::sin(2 * kPi * hz * double(i) / rate));
    return s;
}

// The sample rate comes back through `rate`, so callers derive lags and filter coefficients from
// it after this call. They also assert that the result is not empty before they use either.
Signal Speech(int& rate) {
    return polflip::test::SpokenWords("Is this take inverted? Two microphones hear one voice.", rate);
}

// The signal is taken by value, so the caller's copy stays as it was. The same noise can therefore
// feed many cases.
Signal Map(Signal s, const std::function<float(float)>& f) {
    for (float& v : s) v = f(v);
    return s;
}

// Runs one pair of signals through the whole measure: correlate, finish, judge the whole file and
// its loudest stretches apart, then combine the two findings. No length is passed for `other`, so
// it must hold as many frames as `reference`.
PolarityFinding Verdict(const Signal& reference, const Signal& other, int maxLag) {
    CrossCorrelator correlator(1, maxLag);
    const float* y = other.data();
    // Add takes a list of channel pointers. The address of `y` serves as a list of one, which is
    // channel 0 in the calls below.
    correlator.Add(reference.data(), &y, reference.size());
    correlator.Finish();
    return Combine(Judge(correlator.Whole(0)), Judge(correlator.Loudest(0)));
}

TEST(PolarityVerdict, KnownPolarityAndDelay) {
    constexpr int kRate = 48000, kLag = 480;  // +-10 ms
    constexpr std::size_t kFrames = 3 * kRate;
    const Signal noise = Noise(kFrames, 1, 0.3f);
    const Signal sweep = Sweep(kFrames, kRate);
    // Samples beyond +-0.125 are flattened at +-0.5. The inverted copy in the table is cut at
    // +-0.3 instead, so the two channels differ in shape as well as in sign.
    const Signal clipped = Map(noise, [](float v) { return std::clamp(4 * v, -0.5f, 0.5f); });
    int speechRate = 0;
    const Signal speech = Speech(speechRate);
    ASSERT_FALSE(speech.empty()) << "espeak-ng is needed (scripts/setup.sh installs it)";
    // The same 10 ms as kLag, but at the rate of the speech. The division drops the fraction:
    // 22050 Hz would give 220 frames.
    const int speechLag = speechRate / 100;

    struct Case {
        const char* name;
        Signal reference, other;
        int maxLag;
        Polarity polarity;
        int lag;  // checked where the polarity is decided
    } cases[] = {
        {"noise, inverted and late", noise, Shifted(noise, 7, -1), kLag, Polarity::Inverted, 7},
        {"noise, in polarity and early", noise, Shifted(noise, -13, 0.5f), kLag, Polarity::InPolarity, -13},
        {"noise, inverted under other noise", noise,
         [&] {
             // The added noise has the level of the copy itself, so half the power of this channel
             // is unrelated to the reference. The correlation can reach only about -1 / sqrt(2) =
             // -0.71, and that must still decide.
             Signal s = Shifted(noise, 3, -1), n = Noise(kFrames, 2, 0.3f);
             for (std::size_t i = 0; i < s.size(); ++i) s[i] += n[i];
             return s;
         }(),
         kLag, Polarity::Inverted, 3},
        {"speech, inverted and late", speech, Shifted(speech, 31, -0.7f), speechLag, Polarity::Inverted, 31},
        {"speech, in polarity", speech, speech, speechLag, Polarity::InPolarity, 0},
        {"sweep, in polarity", sweep, sweep, kLag, Polarity::InPolarity, 0},
        {"sweep, inverted and late", sweep, Shifted(sweep, 100, -1), kLag, Polarity::Inverted, 100},
        {"clipped noise, inverted", clipped,
         Shifted(Map(noise, [](float v) { return std::clamp(4 * v, -0.3f, 0.3f); }), 5, -1), kLag, Polarity::Inverted,
         5},
        {"noise over DC, inverted", Map(noise, [](float v) { return v + 0.5f; }),
         Map(noise, [](float v) { return -v + 0.5f; }), kLag, Polarity::Inverted, 0},
        {"noise with a NaN and an infinity, inverted",
         [&] {
             // A single NaN carried into a running sum would turn the whole sum into NaN. The
             // expected verdict, inverted at lag 2, holds only if these two samples do not spoil
             // the sums over the rest.
             Signal s = noise;
             s[100] = NAN;
             s[200] = INFINITY;
             return s;
         }(),
         Shifted(noise, 2, -1), kLag, Polarity::Inverted, 2},
        {"DC only", Signal(kFrames, 0.5f), Signal(kFrames, -0.5f), kLag, Polarity::Undecided, 0},
        {"right channel silent", noise, Signal(kFrames, 0.0f), kLag, Polarity::Undecided, 0},
        {"both channels silent", Signal(kFrames, 0.0f), Signal(kFrames, 0.0f), kLag, Polarity::Undecided, 0},
        {"unrelated noise", noise, Noise(kFrames, 3, 0.3f), kLag, Polarity::Undecided, 0},
        // A tone has peaks of both signs every half period: lag 0 decides only when it matches
        // closely there.
        {"a steady tone, inverted", Tone(kFrames, kRate, 1000), Shifted(Tone(kFrames, kRate, 1000), 0, -1), kLag,
         Polarity::Inverted, 0},
        {"a steady tone, a quarter period late", Tone(kFrames, kRate, 1000), Shifted(Tone(kFrames, kRate, 1000), 12, 1),
         kLag, Polarity::Undecided, 0},
        {"a delay beyond the window", noise, Shifted(noise, 600, -1), kLag, Polarity::Undecided, 0},
    };
    for (const Case& c : cases) {
        const PolarityFinding found = Verdict(c.reference, c.other, c.maxLag);
        // The enums are compared as ints so that a failure prints plain numbers, with the reason
        // and the best correlation beside them.
        EXPECT_EQ(int(found.polarity), int(c.polarity)) << c.name << ": " << found.reason << " r " << found.best;
        if (c.polarity != Polarity::Undecided) {
            // The lag counts the frames by which `other` trails the reference, and must be exact:
            // a copy shifted by 7 gives 7, one shifted by -13 gives -13. An undecided case must
            // give a reason instead, and a decided one must give none.
            EXPECT_EQ(found.lag, c.lag) << c.name;
            EXPECT_TRUE(found.reason.empty()) << c.name;
        } else {
            EXPECT_FALSE(found.reason.empty()) << c.name;
        }
    }
}

// Piano-like notes from A1 up: harmonics that decay, the lowest bands 30-40 dB under the
// loudest.
Signal PianoNotes(int rate) {
    const std::size_t frames = std::size_t(2.0 * rate);
    // Each pair is a note's frequency in Hz and its start in seconds. The first starts at 0.05 s,
    // which leaves 2400 silent frames at 48 kHz, far more than the 7 frames a copy is moved early.
    const double notes[3][2] = {{55, 0.05}, {261.6, 0.5}, {659.3, 1.0}};
    Signal s(frames, 0.0f);
    for (const auto& note : notes)
        for (std::size_t i = std::size_t(note[1] * rate); i < frames; ++i) {
            const double t = double(i) / rate - note[1];
            double v = 0;
            // Harmonic h starts 1 / h^2 as strong as the first and decays by e^-(1 + h) a second,
            // so the eighth starts at 1/64 and fades fastest. The offset of h radians keeps the
            // harmonics from starting in phase.
            for (int h = 1; h <= 8; ++h)
                v += std::sin(2 * kPi * note[0] * h * t + h) * std::exp(-t * (1 + h)) / (h * h);
            // Silent at both ends, so that a delayed copy holds all of it.
            s[i] += float(0.3 * v * std::clamp((double(frames - i) / rate - 0.05) / 0.2, 0.0, 1.0));
        }
    return s;
}

// An exact copy at any gain and delay: every band's cross spectrum is real, so every band
// measured reads 180 (or 0) degrees to within a degree, however quiet it is.
TEST(PolarityVerdict, AnExactCopyReadsOneAngleInEveryBand) {
    constexpr int kRate = 48000;
    const Signal piano = PianoNotes(kRate);
    int speechRate = 0;
    const Signal speech = Speech(speechRate);
    ASSERT_FALSE(speech.empty()) << "espeak-ng is needed (scripts/setup.sh installs it)";
    const struct {
        const char* name;
        // A reference, not a copy: `piano` and `speech` are locals of this test and outlive the
        // table.
        const Signal& signal;
        int rate;
        float gain;
        int delay;
    } cases[] = {
        {"piano x -0.7", piano, kRate, -0.7f, 0},
        {"piano x -0.7, 40 frames late", piano, kRate, -0.7f, 40},
        {"piano x +0.25, 7 frames early", piano, kRate, 0.25f, -7},
        {"speech x -0.1, 31 frames late", speech, speechRate, -0.1f, 31},
    };
    for (const auto& c : cases) {
        CrossCorrelator correlator(1, c.rate / 100);
        const Signal other = Shifted(c.signal, c.delay, c.gain);
        const float* y = other.data();
        correlator.Add(c.signal.data(), &y, c.signal.size());
        correlator.Finish();
        const Decision d = Decide(correlator, 0, c.rate);
        const Polarity expected = c.gain < 0 ? Polarity::Inverted : Polarity::InPolarity;
        EXPECT_EQ(int(d.verdict.polarity), int(expected)) << c.name << ": " << d.verdict.detail;
        EXPECT_EQ(d.verdict.lag, c.delay) << c.name;
        EXPECT_EQ(d.verdict.confidence, "high") << c.name;
        ASSERT_FALSE(d.phase.bands.empty()) << c.name;
        int measured = 0;
        for (const BandPhase& band : d.phase.bands) {
            if (band.levelDb < -60) continue;  // nothing there but rounding
            ++measured;
            // Phases wrap, so the plain difference misleads: a band at -179.5 against 180 differs
            // by -359.5. The remainder brings that to 0.5 degrees.
            const double off = std::fabs(std::remainder(band.phase - (c.gain < 0 ? 180 : 0), 360.0));
            EXPECT_LE(off, 1.0) << c.name << ": " << BandName(band) << " reads " << band.phase << " deg at "
                                << band.levelDb << " dB";
            EXPECT_GE(band.coherence, 0.99) << c.name << ": " << BandName(band);
        }
        // Without this count the loop could pass by skipping every band as too quiet.
        EXPECT_GE(measured, 15) << c.name;
    }
}

// A filtered, delayed inversion stays an inversion: a low-pass, a high-pass, a speaker's
// band-pass; the words say the tone differs where it does.
TEST(PolarityVerdict, AFilteredInversionIsInverted) {
    int rate = 0;
    const Signal speech = Speech(rate);
    ASSERT_FALSE(speech.empty()) << "espeak-ng is needed (scripts/setup.sh installs it)";
    // Second-order sections of the audio-EQ cookbook.
    auto biquad = [&](const Signal& x, double hz, bool high) {
        // This alpha is sin(w) / (2Q) with Q = 1 / sqrt(2), the flattest pass band a second-order
        // section can have.
        const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1 + alpha;
        // All coefficients are already divided by a0. The third feed-forward one equals b0, so it
        // has no name of its own. At 0 Hz the low-pass has gain 1 and the high-pass gain 0.
        const double b0 = (high ? (1 + c) : (1 - c)) / 2 / a0, b1 = (high ? -(1 + c) : (1 - c)) / a0, a1 = -2 * c / a0,
                     a2 = (1 - alpha) / a0;
        Signal y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            // The older values must move first: x2 takes x1 before x1 is overwritten, and y2 takes
            // y1 likewise. The state stays in double, and only the stored sample is rounded to
            // float.
            x2 = x1, x1 = x[i], y2 = y1, y1 = v;
            y[i] = float(v);
        }
        return y;
    };
    const struct {
        const char* name;
        Signal other;
    } cases[] = {
        {"low-pass 1 kHz, inverted", Shifted(biquad(speech, 1000, false), 0, -1)},
        {"low-pass 4 kHz, inverted, 20 frames late", Shifted(biquad(speech, 4000, false), 20, -0.5f)},
        {"high-pass 80 Hz, inverted", Shifted(biquad(speech, 80, true), 0, -1)},
        {"high-pass 80 Hz and low-pass 6 kHz, inverted, 2 ms late",
         Shifted(biquad(biquad(speech, 80, true), 6000, false), rate / 500, -0.8f)},
    };
    for (const auto& c : cases) {
        CrossCorrelator correlator(1, rate / 100);
        const float* y = c.other.data();
        correlator.Add(speech.data(), &y, speech.size());
        correlator.Finish();
        const Decision d = Decide(correlator, 0, rate);
        EXPECT_EQ(int(d.verdict.polarity), int(Polarity::Inverted))
            << c.name << ": " << d.verdict.reason << d.verdict.detail;
        // The lag is not checked here. A filter delays each frequency by its own amount, so the
        // strongest match need not lie at the delay given to Shifted.
        EXPECT_NE(d.verdict.confidence, "low") << c.name;
        EXPECT_GT(d.verdict.agreeing, 0.5) << c.name;
    }
}

TEST(PolarityVerdict, LoudestStretchesThatDisagreeLeaveItUndecided) {
    // A quiet in-polarity stretch far longer than a loud inverted one: the whole file leans
    // one way by the count of frames, its loudest stretches the other way.
    constexpr std::size_t kBlock = 65536;
    // The 78 quiet blocks left after the loud ones go in hold 78 * 0.05^2 = 0.195 of energy,
    // against 2 * 0.16^2 = 0.051 in the loud ones. The whole file therefore leans in polarity,
    // although a loud frame carries about ten times the energy of a quiet one.
    Signal left = Noise(80 * kBlock, 4, 0.05f), right = left;
    const Signal loud = Noise(2 * kBlock, 5, 0.16f);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        // The loud noise replaces the first two blocks instead of being added, so nothing in
        // polarity remains under it.
        left[i] = loud[i];
        right[i] = -loud[i];
    }
    CrossCorrelator correlator(1, 480);
    const float* y = right.data();
    correlator.Add(left.data(), &y, left.size());
    correlator.Finish();
    const PolarityFinding whole = Judge(correlator.Whole(0)), loudest = Judge(correlator.Loudest(0));
    // Both findings must be decided, and with opposite signs. Otherwise an undecided result from
    // Combine would not show that the disagreement caused it.
    EXPECT_EQ(int(whole.polarity), int(Polarity::InPolarity)) << whole.best;
    EXPECT_EQ(int(loudest.polarity), int(Polarity::Inverted)) << loudest.best;
    EXPECT_EQ(int(Combine(whole, loudest).polarity), int(Polarity::Undecided));
}

}  // namespace
}  // namespace polflip::host
