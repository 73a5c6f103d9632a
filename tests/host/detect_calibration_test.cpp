// The verdict on cases that look like real sessions (detect_sessions.h), in two parts: the
// thresholds were set on the tuning part only; the held-back part, chosen by a hash of each
// case's name, checks them. No case may get a wrong verdict: every exact or filtered inversion
// is called inverted, no polarity is called the other one or a phase shift, no true phase turn
// is called a polarity. Where the evidence is thin (a room, an amp, a ringing drum) "cannot
// tell" is a miss, shown in the tables, not a wrong verdict.
// `process --auto` flips every inverted case of the held-back part that detect finds.
//
// With POLFLIP_CALIBRATION_TABLE=FILE set, the tables of both parts are written to FILE in
// Markdown (docs/detect-calibration.md holds them).
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "detect/correlation.h"
#include "detect/polarity_verdict.h"
#include "detect_sessions.h"
#include "host_run.h"

namespace polflip::host {
namespace {

using polflip::test::HeldBack;
using polflip::test::SessionCase;

struct Outcome {
    Decision decision;
    bool wrong = false, missed = false;  // missed: "cannot tell" where that is allowed
};

Outcome Analyse(const SessionCase& c) {
    CrossCorrelator correlator(1, int(std::lround(c.maxLagMs * c.rate / 1000)));
    const float* y = c.other.data();
    correlator.Add(c.reference.data(), &y, c.reference.size());
    correlator.Finish();
    Outcome o;
    o.decision = Decide(correlator, 0, c.rate);
    const PolarityFinding& v = o.decision.verdict;
    o.missed = c.mayBeUndecided && c.expected != Polarity::Undecided && v.polarity == Polarity::Undecided;
    if (o.missed) return o;
    if (c.expected == Polarity::Inverted || c.expected == Polarity::InPolarity)
        o.wrong = v.polarity != c.expected || v.lag < c.lagLow || v.lag > c.lagHigh;
    else o.wrong = v.polarity != c.expected;
    return o;
}

std::string Row(const SessionCase& c, const Outcome& o) {
    const PolarityFinding& v = o.decision.verdict;
    char line[640];
    std::snprintf(line, sizeof line, "| %s | %s | %s%s | %+.3f | %+d | %.2f | %.0f%% | %.0f%% | %.0f | %s |",
                  c.name.c_str(), VerdictName(c.expected), VerdictName(v.polarity),
                  o.wrong    ? " (WRONG)"
                  : o.missed ? " (missed)"
                             : "",
                  v.best, v.lag, v.opposite, 100 * v.agreeing, 100 * v.turned, v.roughness, v.confidence.c_str());
    return line;
}

struct Calibration {
    std::string missing;
    std::vector<SessionCase> cases;
    std::vector<Outcome> outcomes;
};

const Calibration& Calibrated() {
    static const Calibration calibration = [] {
        Calibration c;
        c.cases = polflip::test::SessionCases(c.missing);
        for (const SessionCase& s : c.cases) c.outcomes.push_back(Analyse(s));
        std::string tables;
        for (const bool held : {false, true}) {
            tables += std::string(held ? "\n### Held-back part\n\n" : "### Tuning part\n\n") +
                      "| case | expected | got | r | lag | other sign | agreeing | turned | step (deg) | confidence |\n"
                      "|---|---|---|---|---|---|---|---|---|---|\n";
            for (std::size_t i = 0; i < c.cases.size(); ++i)
                if (HeldBack(c.cases[i].name) == held) tables += Row(c.cases[i], c.outcomes[i]) + "\n";
        }
        if (const char* path = std::getenv("POLFLIP_CALIBRATION_TABLE")) std::ofstream(path) << tables;
        return c;
    }();
    return calibration;
}

void ExpectRight(bool held) {
    const Calibration& c = Calibrated();
    ASSERT_TRUE(c.missing.empty()) << "missing " << c.missing
                                   << " (scripts/setup.sh installs espeak-ng and hydrogen-drumkits)";
    ASSERT_FALSE(c.cases.empty());
    for (std::size_t i = 0; i < c.cases.size(); ++i) {
        if (HeldBack(c.cases[i].name) != held) continue;
        const PolarityFinding& v = c.outcomes[i].decision.verdict;
        EXPECT_FALSE(c.outcomes[i].wrong) << Row(c.cases[i], c.outcomes[i]) << "\n  " << v.reason << v.detail;
        // A word above "low" rests on a clear peak.
        if (v.confidence != "low") {
            EXPECT_GE(std::fabs(v.best), 0.3) << Row(c.cases[i], c.outcomes[i]);
        }
    }
}

TEST(DetectCalibration, TuningPartIsRight) { ExpectRight(false); }

TEST(DetectCalibration, HeldBackPartIsRight) { ExpectRight(true); }

void WriteStereo(const std::string& path, const SessionCase& c) {
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved(2 * c.reference.size());
    for (std::size_t i = 0; i < c.reference.size(); ++i)
        interleaved[2 * i] = c.reference[i], interleaved[2 * i + 1] = c.other[i];
    sf_writef_float(file, interleaved.data(), sf_count_t(c.reference.size()));
    sf_close(file);
}

// The 32-bit float samples of a WAV, read from its bytes: the data chunk, found by walking
// the chunks after the RIFF header (an outside reading of what the host wrote).
std::vector<float> WavFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[12];
    if (!in.read(header, 12) || std::string(header, 4) != "RIFF") return {};
    char id[4];
    uint32_t size = 0;
    while (in.read(id, 4) && in.read(reinterpret_cast<char*>(&size), 4)) {
        if (std::string(id, 4) == "data") {
            std::vector<float> samples(size / 4);
            in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 4));
            return samples;
        }
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return {};
}

TEST(DetectCalibration, ProcessAutoFlipsTheHeldBackInversions) {
    const Calibration& c = Calibrated();
    ASSERT_TRUE(c.missing.empty()) << "missing " << c.missing;
    polflip::test::ScratchFolder folder;
    for (std::size_t i = 0; i < c.cases.size(); ++i) {
        const SessionCase& s = c.cases[i];
        if (!HeldBack(s.name) || s.expected != Polarity::Inverted) continue;
        WriteStereo(folder / "in.wav", s);
        char lag[32];
        std::snprintf(lag, sizeof lag, "%g", s.maxLagMs);
        const polflip::test::HostRun run = polflip::test::RunHost(
            folder.path(), {"process", "--auto", "-y", "--max-lag-ms", lag, "in.wav", "out.wav"});
        // A miss ("cannot tell") flips nothing and says so.
        if (c.outcomes[i].missed) {
            EXPECT_EQ(run.exitCode, 4) << s.name << "\n" << run.out << run.err;
            EXPECT_FALSE(polflip::test::FileExists(folder / "out.wav")) << s.name;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << s.name << "\n" << run.out << run.err;
        const std::vector<float> in = WavFloats(folder / "in.wav"), out = WavFloats(folder / "out.wav");
        ASSERT_FALSE(in.empty()) << s.name;
        ASSERT_EQ(in.size(), out.size()) << s.name;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < in.size(); ++i) mismatches += i % 2 == 0 ? out[i] != in[i] : out[i] != -in[i];
        EXPECT_EQ(mismatches, 0u) << s.name << ": the left kept and the right flipped, sample for sample";
        std::remove((folder / "out.wav").c_str());
    }
}

}  // namespace
}  // namespace polflip::host
