// detect and process --auto as a user runs them: verdicts, lags and exit statuses on generated
// files and on a real recording from a Debian package inverted by ffmpeg; and the drawings of
// process and detect, rendered by rsvg-convert.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"
#include "test_signals.h"

namespace polflip::test {
namespace {

// Real recordings shipped by sound-theme-freedesktop (scripts/setup.sh installs it).
const std::string kSounds = "/usr/share/sounds/freedesktop/stereo/";

using Channels = std::vector<std::vector<float>>;

void WriteFloat(const std::string& path, const Channels& channels, int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    sf_close(file);
}

// `s` turned by 90 degrees at every frequency: a windowed Hilbert transformer of 255 taps,
// centred so that it adds no delay.
std::vector<float> Turned90(const std::vector<float>& s) {
    constexpr long kHalf = 127;
    std::vector<float> out(s.size(), 0.0f);
    for (std::size_t i = 0; i < s.size(); ++i) {
        double v = 0;
        for (long n = 1 - kHalf; n < kHalf; ++n) {
            if (n % 2 == 0) continue;
            const long from = long(i) - n;
            if (from < 0 || from >= long(s.size())) continue;
            v += 2 / (kPi * double(n)) * (0.54 + 0.46 * std::cos(kPi * double(n) / kHalf)) * s[std::size_t(from)];
        }
        out[i] = float(v);
    }
    return out;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST(HostDetect, VerdictLagAndExitStatus) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(96000, 1, 0.2f);
    WriteFloat(folder / "inverted.wav", {noise, Shifted(noise, 7, -0.8f)});
    WriteFloat(folder / "in-polarity.wav", {noise, noise});
    WriteFloat(folder / "right-silent.wav", {noise, std::vector<float>(noise.size(), 0.0f)});
    WriteFloat(folder / "mono.wav", {noise});
    struct Case {
        std::vector<std::string> files;
        int exitCode;
        std::vector<std::string> said;
    } cases[] = {
        {{"inverted.wav"},
         3,
         {"verdict: right channel is polarity-inverted relative to left", "at lag +7 frames (+0.146 ms)"}},
        {{"in-polarity.wav"}, 0, {"verdict: in polarity (confidence high", "at lag +0 frames"}},
        {{"right-silent.wav"}, 4, {"verdict: cannot tell (the compared signal is silent"}},
        {{"mono.wav"}, 1, {"mono.wav: has 1 channel; detect compares the two channels of a stereo file"}},
        // Several files: each reported; a failure counts before an inverted channel, which
        // counts before an undecided one.
        {{"in-polarity.wav", "right-silent.wav", "inverted.wav"},
         3,
         {"in-polarity.wav:", "right-silent.wav:", "inverted.wav:"}},
        {{"in-polarity.wav", "right-silent.wav"}, 4, {}},
        {{"inverted.wav", "missing.wav"}, 1, {"missing.wav: cannot open"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"detect"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const HostRun run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.files[0] << "\n" << run.out << run.err;
        for (const std::string& part : c.said)
            EXPECT_TRUE(Contains(run.out + run.err, part)) << part << "\n" << run.out << run.err;
    }
    // A usage error is not a verdict.
    EXPECT_EQ(RunHost(folder.path(), {"detect", "--max-lag-ms", "0", "inverted.wav"}).exitCode, 2);
    EXPECT_EQ(RunHost(folder.path(), {"detect", "--left", "inverted.wav"}).exitCode, 2);
}

// Float samples anywhere in the finite range give a verdict and a number, never NaN: the
// sums are scaled, and a reference's channels are mixed in double.
TEST(HostDetect, SamplesOfAnyFiniteSizeGiveANumber) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 8, 0.2f);
    for (const float scale : {1e37f, 1.6e38f, 3e-4f}) {
        std::vector<float> left = noise, right = Shifted(noise, 4, -1);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = std::clamp(left[i] * scale, -3.4e38f, 3.4e38f);
            right[i] = std::clamp(right[i] * scale, -3.4e38f, 3.4e38f);
        }
        WriteFloat(folder / "huge.wav", {left, right});
        WriteFloat(folder / "reference.wav", {left, left});
        WriteFloat(folder / "take.wav", {right});
        HostRun run = RunHost(folder.path(), {"detect", "huge.wav"});
        EXPECT_EQ(run.exitCode, 3) << scale << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "r -1.000 at lag +4 frames")) << scale << "\n" << run.out;
        run = RunHost(folder.path(), {"detect", "--reference", "reference.wav", "take.wav"});
        EXPECT_EQ(run.exitCode, 3) << scale << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "r -1.000 at lag +4 frames")) << scale << "\n" << run.out;
        EXPECT_FALSE(Contains(run.out, "nan")) << run.out;
    }
}

// One file shows its progress line on a terminal (here a pseudo-terminal from script(1)),
// and nothing of it under -q or when stderr is not a terminal.
TEST(HostDetect, ASingleFileShowsProgressOnATerminalOnly) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(96000, 9, 0.2f);
    WriteFloat(folder / "take.wav", {noise, noise});
    auto onTerminal = [&](const std::string& options) {
        const std::string command = "cd '" + folder.path() + "' && script -qec \"'" POLFLIP_HOST_PATH "' detect " +
                                    options + " take.wav\" /dev/null > terminal.txt";
        EXPECT_EQ(Shell(command), 0) << command;
        return ReadText(folder / "terminal.txt");
    };
    EXPECT_TRUE(Contains(onTerminal(""), "take.wav [####")) << onTerminal("");
    EXPECT_FALSE(Contains(onTerminal("-q"), "[#")) << onTerminal("-q");
    EXPECT_FALSE(Contains(RunHost(folder.path(), {"detect", "take.wav"}).err, "[#"));
}

// Names that lead to one file (links in a folder, a hard link beside it) give that file once,
// with the note process gives, not a refusal.
TEST(HostDetect, AFileReachedBySeveralNamesIsTakenOnce) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "takes");
    const std::vector<float> noise = Noise(9600, 10, 0.2f);
    WriteFloat(folder / "takes/take.wav", {noise, Shifted(noise, 0, -1)});
    std::filesystem::create_symlink("take.wav", folder / "takes/first-link.wav");
    std::filesystem::create_symlink("take.wav", folder / "takes/second-link.wav");
    std::filesystem::create_hard_link(folder / "takes/take.wav", folder / "hard.wav");
    const struct {
        std::vector<std::string> args;
        const char* note;
    } cases[] = {
        {{"detect", "takes", "takes/take.wav"},
         "note: takes/second-link.wav is the same file as takes/first-link.wav; taken once"},
        {{"detect", "takes/take.wav", "hard.wav"}, "note: hard.wav is the same file as takes/take.wav; taken once"},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "1 file: 1 done, 0 failed")) << run.out;
        EXPECT_TRUE(Contains(run.out, c.note)) << run.out;
        EXPECT_FALSE(Contains(run.err, "would be written there")) << run.err;
    }
}

// A file cut short before its declared samples: refused with the advice, and with
// --allow-truncated analysed (detect) or flipped (process --auto) as far as it goes.
TEST(HostDetect, ATruncatedFileIsTakenWithAllowTruncated) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 11, 0.2f);
    WriteFloat(folder / "cut.wav", {noise, Shifted(noise, 3, -1)});
    std::filesystem::resize_file(folder / "cut.wav", std::filesystem::file_size(folder / "cut.wav") - 8 * 1000);
    HostRun run = RunHost(folder.path(), {"detect", "cut.wav"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "; --allow-truncated analyses what is there")) << run.err;
    run = RunHost(folder.path(), {"detect", "--allow-truncated", "cut.wav"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "warning: cut.wav: ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "; analysed as far as it goes")) << run.out;
    EXPECT_TRUE(Contains(run.out, "47000 frames")) << run.out;
    run = RunHost(folder.path(), {"process", "--auto", "cut.wav", "out.wav"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "--allow-truncated")) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    run = RunHost(folder.path(), {"process", "--auto", "--allow-truncated", "cut.wav", "out.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const Audio in = ReadAudio(folder / "cut.wav"), out = ReadAudio(folder / "out.wav");
    EXPECT_EQ(out.info.frames, 47000) << run.out;
    EXPECT_EQ(Mismatches(in, out, {false, true}), (std::vector<uint64_t>{0, 0}));
}

// --json: one object per file on stdout (JSON Lines) in the order of the inputs, failures
// included, every field present; read by a JSON parser and by jq over a folder of mixed files.
TEST(HostDetect, JsonReportsOneObjectPerFile) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "archive/day 2");
    const std::vector<float> noise = Noise(48000, 13, 0.2f);
    WriteFloat(folder / "archive/inverted.wav", {noise, Shifted(noise, 9, -0.5f)});
    WriteFloat(folder / "archive/in-polarity.wav", {noise, noise});
    WriteFloat(folder / "archive/day 2/silent-right.wav", {noise, std::vector<float>(noise.size(), 0.0f)});
    WriteFloat(folder / "archive/day 2/mono.wav", {noise});
    WriteText(folder / "archive/broken.wav", "RIFF, but not really\n");
    // A true turn: the right channel turned 90 degrees at every frequency.
    WriteFloat(folder / "archive/filtered.wav", {noise, Turned90(noise)});

    const HostRun run = RunHost(folder.path(), {"detect", "-r", "--json", "-j", "3", "archive"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<nlohmann::json> objects;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(nlohmann::json::accept(line)) << "not one JSON object per line:\n" << run.out;
        objects.push_back(nlohmann::json::parse(line));
    }
    const struct {
        const char* path;
        const char* result;
        int lag;
    } expected[] = {
        {"archive/broken.wav", "failed", 0},
        {"archive/day 2/mono.wav", "failed", 0},
        {"archive/day 2/silent-right.wav", "cannot tell", 0},
        {"archive/filtered.wav", "phase-shifted", 0},
        {"archive/in-polarity.wav", "in polarity", 0},
        {"archive/inverted.wav", "inverted", 9},
    };
    ASSERT_EQ(objects.size(), std::size(expected)) << run.out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const nlohmann::json& o = objects[i];
        SCOPED_TRACE(o.dump());
        for (const char* key :
             {"path", "result", "r", "lag_frames", "lag_ms", "confidence", "frames", "format", "notes", "error"})
            EXPECT_TRUE(o.contains(key)) << key;
        EXPECT_EQ(o["path"], expected[i].path);
        EXPECT_EQ(o["result"], expected[i].result);
        EXPECT_TRUE(o["notes"].is_array());
        if (o["result"] == "failed") {
            EXPECT_TRUE(o["error"].is_string());
            EXPECT_TRUE(o["r"].is_null() && o["frames"].is_null());
            continue;
        }
        EXPECT_TRUE(o["error"].is_null());
        EXPECT_EQ(o["frames"], 48000);
        EXPECT_EQ(o["format"].get<std::string>().rfind("48000 Hz, 2 channels, 32-bit float WAV", 0), 0u);
        EXPECT_TRUE(o["r"].is_number() && o["confidence"].is_string());
        if (o["result"] == "inverted" || o["result"] == "in polarity") {
            EXPECT_EQ(o["lag_frames"], expected[i].lag);
        }
        ASSERT_EQ(o["comparisons"].size(), 1u);
        const nlohmann::json& c = o["comparisons"][0];
        EXPECT_EQ(c["subject"], "right channel");
        EXPECT_EQ(c["verdict"], o["result"]);
        EXPECT_TRUE(c["bands"].is_array());
    }
    EXPECT_TRUE(Contains(objects[1]["error"].get<std::string>(), "has 1 channel")) << objects[1];
    EXPECT_TRUE(objects[3]["comparisons"][0]["phase_shift"].is_string()) << objects[3];
    EXPECT_FALSE(Contains(run.out, "files: ")) << "no table on stdout with --json";
    EXPECT_TRUE(Contains(run.err, "archive/broken.wav: not an audio file")) << run.err;

    // jq reads it as it is, one object per file.
    const std::string jq = "cd '" + folder.path() +
                           "' && '" POLFLIP_HOST_PATH
                           "' detect -r --json archive 2>/dev/null"
                           " | jq -r '[.path, .result] | join(\" = \")' > jq.txt";
    EXPECT_EQ(Shell(jq), 0);
    EXPECT_EQ(
        ReadText(folder / "jq.txt"),
        "archive/broken.wav = failed\narchive/day 2/mono.wav = failed\narchive/day 2/silent-right.wav = cannot tell\n"
        "archive/filtered.wav = phase-shifted\narchive/in-polarity.wav = in polarity\narchive/inverted.wav = "
        "inverted\n");

    // -q leaves the progress out, not the report asked for.
    const HostRun quiet = RunHost(folder.path(), {"detect", "-q", "-r", "--json", "archive"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 6) << quiet.out;

    // One file: one line, its failure too.
    HostRun one = RunHost(folder.path(), {"detect", "--json", "archive/inverted.wav"});
    EXPECT_EQ(one.exitCode, 3) << one.err;
    EXPECT_EQ(nlohmann::json::parse(one.out)["lag_frames"], 9) << one.out;
    one = RunHost(folder.path(), {"detect", "--json", "archive/missing.wav"});
    EXPECT_EQ(one.exitCode, 1);
    ASSERT_TRUE(nlohmann::json::accept(one.out)) << one.out;
    EXPECT_EQ(nlohmann::json::parse(one.out)["result"], "failed") << one.out;
    EXPECT_TRUE(Contains(one.err, "archive/missing.wav: cannot open")) << one.err;
}

// Each channel of a take of several channels is named once: "channel 2", not "channel 2 channel".
TEST(HostDetect, ATakeOfSeveralChannelsNamesEach) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 14, 0.2f);
    WriteFloat(folder / "reference.wav", {noise});
    WriteFloat(folder / "take.wav", {noise, Shifted(noise, 3, -1), Shifted(noise, 0, 0.5f)});
    const HostRun run = RunHost(folder.path(), {"detect", "--reference", "reference.wav", "take.wav"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    for (const char* said :
         {"channel 1 against the reference", "verdict: channel 2 is polarity-inverted relative to the reference",
          "channel 3 against the reference"})
        EXPECT_TRUE(Contains(run.out, said)) << said << "\n" << run.out;
    EXPECT_FALSE(Contains(run.out, "channel channel") || Contains(run.out, "1 channel against")) << run.out;
}

// libsndfile keeps a failed open's cause in one process-wide variable that any open sets again:
// with many files opening at once, each broken file still gets its own cause, never "No Error."
TEST(HostDetect, EachBrokenFileGivesItsOwnCauseWhileOthersOpen) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(4800, 3, 0.2f);
    constexpr int kPairs = 48;
    std::vector<std::string> args{"detect", "-j", "16"};
    for (int i = 0; i < kPairs; ++i) {
        const std::string good = "good-" + std::to_string(i) + ".wav", broken = "broken-" + std::to_string(i) + ".wav";
        WriteFloat(folder / good, {noise, noise});
        WriteText(folder / broken, "RIFF, but not really\n");
        args.insert(args.end(), {good, broken});
    }
    for (int round = 0; round < 3; ++round) {
        const HostRun run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        for (int i = 0; i < kPairs; ++i) {
            const std::string said =
                "broken-" + std::to_string(i) + ".wav: not an audio file that can be read (Format not recognised.)";
            ASSERT_TRUE(Contains(run.err, said)) << said << "\n" << run.err;
        }
    }
}

// Several files and folders run as a batch: each report whole and in the order of the inputs,
// whatever -j is; a broken file fails alone; the table ends the run; the exit status is the
// worst file's.
TEST(HostDetect, ManyFilesAndFoldersAtOnce) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "takes/sub");
    const std::vector<float> noise = Noise(96000, 2, 0.2f);
    WriteFloat(folder / "takes/inverted.wav", {noise, Shifted(noise, 3, -1.0f)});
    WriteFloat(folder / "takes/in-polarity.wav", {noise, noise});
    WriteFloat(folder / "takes/sub/right-silent.wav", {noise, std::vector<float>(noise.size(), 0.0f)});
    WriteText(folder / "takes/broken.wav", "RIFF, but not really\n");
    WriteText(folder / "takes/notes.txt", "not audio\n");
    WriteFloat(folder / "takes/.hidden.wav", {noise, noise});
    WriteFloat(folder / "mono.wav", {noise});
    WriteFloat(folder / "reference.wav", {noise});
    WriteFloat(folder / "take-inverted.wav", {Shifted(noise, 11, -0.5f)});
    WriteFloat(folder / "take-same.wav", {noise});

    // The table's lines without their times, which vary from run to run.
    auto untimed = [](const std::string& out) { return std::regex_replace(out, std::regex(" +[0-9.]+ s\n"), "\n"); };
    std::string firstOut;
    for (const char* jobs : {"1", "4"}) {
        const HostRun run = RunHost(folder.path(), {"detect", "-r", "-j", jobs, "takes", "mono.wav"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const std::string out = untimed(run.out);
        if (firstOut.empty()) firstOut = out;
        EXPECT_EQ(out, firstOut) << "-j " << jobs;
        EXPECT_TRUE(Contains(run.err, "takes/broken.wav: not an audio file")) << run.err;
        EXPECT_TRUE(Contains(run.err, "mono.wav: has 1 channel")) << run.err;
    }
    // Reports in the order of the inputs (a folder's files sorted), each whole.
    const std::vector<std::string> order{
        "takes/in-polarity.wav: ", "takes/inverted.wav: ", "takes/sub/right-silent.wav: ", "file  "};
    std::size_t at = 0;
    for (const std::string& part : order) {
        const std::size_t found = firstOut.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << firstOut;
        at = found;
    }
    for (const char* row : {"takes/inverted.wav          right channel is polarity-inverted relative to left\n",
                            "takes/broken.wav            failed: not an audio file",
                            "mono.wav                    failed: has 1 channel", "5 files: 3 done, 2 failed\n"})
        EXPECT_TRUE(Contains(firstOut, row)) << row << "\n" << firstOut;
    EXPECT_FALSE(Contains(firstOut, "hidden") || Contains(firstOut, "notes.txt") || Contains(firstOut, "flipped"))
        << firstOut;

    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        // Without -r a folder gives its own files only; the worst of them is an inverted one.
        {{"detect", "-j", "2", "takes/inverted.wav", "takes/in-polarity.wav", "takes/sub"}, 3},
        {{"detect", "takes/sub"}, 4},
        // Takes against one reference, at once; the reference among them is not its own take.
        {{"detect", "-j", "3", "--reference", "reference.wav", "take-same.wav", "take-inverted.wav", "reference.wav"},
         3},
        {{"detect", "-j", "3", "--reference", "reference.wav", "take-same.wav", "reference.wav"}, 0},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, " done, 0 failed\n")) << run.out << run.err;
    }
    HostRun run = RunHost(folder.path(),
                          {"detect", "-j", "3", "--reference", "reference.wav", "take-same.wav", "take-inverted.wav"});
    EXPECT_TRUE(Contains(run.out, "take-inverted.wav  take is polarity-inverted relative to the reference")) << run.out;
    EXPECT_TRUE(Contains(run.out, "r -1.000 at lag +11 frames")) << run.out;
    EXPECT_FALSE(Contains(run.out, "reference.wav: ")) << run.out;

    // detect writes nothing, so it has no output folder.
    run = RunHost(folder.path(), {"detect", "--output-dir", "out", "takes"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "detect: --output-dir is not an option of detect")) << run.err;
}

TEST(HostDetect, RealRecordingsInvertedByFfmpeg) {
    ScratchFolder folder;
    const std::string stereo = kSounds + "trash-empty.oga", voice = kSounds + "audio-channel-front-center.oga";
    ASSERT_TRUE(FileExists(stereo) && FileExists(voice)) << "install sound-theme-freedesktop (scripts/setup.sh)";
    const std::string ffmpeg = "ffmpeg -v error -nostdin -y -i ";
    // The right channel inverted; and the voice inverted and 37 frames late, as a second microphone.
    ASSERT_EQ(
        Shell(ffmpeg + stereo + " -af 'pan=stereo|c0=c0|c1=-1*c1' -c:a pcm_f32le " + (folder / "stereo-inverted.wav")),
        0);
    ASSERT_EQ(Shell(ffmpeg + voice + " -af 'volume=-1,adelay=37S' -c:a pcm_s24le " + (folder / "take.wav")), 0);

    HostRun run = RunHost(folder.path(), {"detect", stereo});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "verdict: in polarity")) << run.out;
    run = RunHost(folder.path(), {"detect", "stereo-inverted.wav"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "verdict: right channel is polarity-inverted relative to left")) << run.out;

    run = RunHost(folder.path(), {"detect", "--reference", voice, "take.wav"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "verdict: take is polarity-inverted relative to the reference")) << run.out;
    EXPECT_TRUE(Contains(run.out, "r -1.000 at lag +37 frames")) << run.out;

    // process --auto flips the take back, exactly, and detect then finds it in polarity.
    run = RunHost(folder.path(), {"process", "--auto", "--reference", voice, "take.wav", "fixed.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Mismatches(ReadAudio(folder / "take.wav"), ReadAudio(folder / "fixed.wav"), {true}),
              std::vector<uint64_t>{0});
    run = RunHost(folder.path(), {"detect", "--reference", voice, "fixed.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "r +1.000 at lag +37 frames")) << run.out;
}

// A real recording with one channel filtered by ffmpeg: a filter changes the tone, not the
// polarity, so a filtered inversion is still inverted and --auto flips it.
TEST(HostDetect, AFilteredChannelKeepsItsPolarity) {
    ScratchFolder folder;
    const std::string voice = kSounds + "audio-channel-front-center.oga";
    ASSERT_TRUE(FileExists(voice)) << "install sound-theme-freedesktop (scripts/setup.sh)";
    const struct {
        const char* name;
        const char* right;  // the ffmpeg filters of the right channel, the left being the voice
        int exitCode;
        const char* said;
    } cases[] = {
        {"lowpass-1000.wav", "lowpass=f=1000", 0, "verdict: in polarity"},
        {"lowpass-3000-inverted.wav", "lowpass=f=3000,volume=-1", 3,
         "verdict: right channel is polarity-inverted relative to left, its tone differs"},
        {"highpass-80.wav", "highpass=f=80", 0, "verdict: in polarity"},
        {"highpass-80-inverted.wav", "highpass=f=80,volume=-1", 3,
         "verdict: right channel is polarity-inverted relative to left"},
        {"inverted-late.wav", "volume=-0.5,adelay=50S", 3,
         "verdict: right channel is polarity-inverted relative to left"},
        {"dc-blocked-inverted.wav", "highpass=f=5:poles=1,volume=-1", 3, "verdict: right channel is polarity-inverted"},
    };
    for (const auto& c : cases) {
        const std::string graph =
            std::string("[0:a]asplit[l][r];[r]") + c.right + "[f];[l][f]join=inputs=2:channel_layout=stereo";
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + voice + " -filter_complex '" + graph + "' -c:a pcm_f32le " +
                        (folder / c.name)),
                  0)
            << c.name;
        HostRun run = RunHost(folder.path(), {"detect", c.name});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, c.said)) << c.name << "\n" << run.out;
        if (c.exitCode != 3) continue;
        run = RunHost(folder.path(), {"process", "--auto", "-y", c.name, "out.wav"});
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.out << run.err;
        EXPECT_EQ(Mismatches(ReadAudio(folder / c.name), ReadAudio(folder / "out.wav"), {false, true}),
                  (std::vector<uint64_t>{0, 0}))
            << c.name;
    }
}

// A true phase turn, which no flip undoes: the right channel the left turned by 90 degrees at
// every frequency. detect says so (exit 5) and --auto flips nothing.
TEST(HostDetect, ATrueTurnIsAPhaseShiftNotAnInversion) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 17, 0.2f);
    WriteFloat(folder / "turned.wav", {noise, Turned90(noise)});
    HostRun run = RunHost(folder.path(), {"detect", "turned.wav"});
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "verdict: phase-shifted (not an inversion): ")) << run.out;
    run = RunHost(folder.path(), {"process", "--auto", "turned.wav", "out.wav"});
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "phase-shifted, not inverted: a flip would not undo it, so nothing is flipped"))
        << run.out;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

TEST(HostDetect, ProcessAutoFlipsOnlyWhatIsInverted) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 2, 0.2f);
    WriteFloat(folder / "inverted.wav", {noise, Shifted(noise, 0, -1)});
    WriteFloat(folder / "in-polarity.wav", {noise, noise});
    WriteFloat(folder / "unrelated.wav", {noise, Noise(48000, 3, 0.2f)});
    struct Case {
        const char* input;
        int exitCode;
        bool written;
        const char* said;
    } cases[] = {
        {"inverted.wav", 0, true, "right: flipped, exact negation"},
        {"in-polarity.wav", 3, false, "in polarity, nothing to flip; nothing written"},
        {"unrelated.wav", 4, false, "cannot tell, so nothing is flipped; nothing written"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(folder.path(), {"process", "--auto", c.input, "out.wav"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.input << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, c.said)) << c.input << "\n" << run.out;
        EXPECT_EQ(FileExists(folder / "out.wav"), c.written) << c.input;
        if (c.written) {
            EXPECT_EQ(Mismatches(ReadAudio(folder / c.input), ReadAudio(folder / "out.wav"), {false, true}),
                      (std::vector<uint64_t>{0, 0}));
            std::remove((folder / "out.wav").c_str());
        }
    }
    EXPECT_EQ(RunHost(folder.path(), {"process", "--auto", "--left", "inverted.wav", "out.wav"}).exitCode, 2);
}

// The drawing, parsed; and rendered to PNG by rsvg-convert, which must accept it.
pugi::xml_document Rendered(const std::string& svg, const std::string& png) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(svg.c_str())) << svg;
    EXPECT_EQ(Shell("rsvg-convert -o '" + png + "' '" + svg + "'"), 0) << "rsvg-convert (librsvg2-bin) on " << svg;
    EXPECT_EQ(ReadText(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    return document;
}

std::vector<std::string> Texts(const pugi::xml_document& document, const char* query) {
    std::vector<std::string> texts;
    for (const pugi::xpath_node& node : document.select_nodes(query)) texts.push_back(node.node().text().get());
    return texts;
}

TEST(HostPlot, WaveformAxesSpanAndZeroLine) {
    ScratchFolder folder;
    // 2 ms of silence, then a 1 kHz tone at half scale, 17 ms in all.
    const int rate = 48000;
    std::vector<float> tone(std::size_t(rate * 17 / 1000), 0.0f);
    for (std::size_t i = std::size_t(rate * 2 / 1000); i < tone.size(); ++i)
        tone[i] = float(0.5 * std::cos(2 * kPi * 1000 * double(i) / rate));
    WriteFloat(folder / "short.wav", {tone, tone}, rate);

    HostRun run = RunHost(folder.path(), {"process", "--left", "--plot", "auto.svg", "short.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    pugi::xml_document svg = Rendered(folder / "auto.svg", folder / "auto.png");
    // From the first sound, for the 10 ms asked.
    EXPECT_EQ(Texts(svg, "//text[@class='title']"),
              std::vector<std::string>{"From 2 ms for 10 ms: input (grey) and output (blue)"});
    EXPECT_EQ(Texts(svg, "//text[@class='channel']"),
              (std::vector<std::string>{"left (flipped)", "right (not flipped)"}));
    EXPECT_EQ(Texts(svg, "//text[@class='legend']")[0], "input, peak -6.0 dBFS");

    // From 0, past the end: the span as given, the silent samples on the zero line.
    run = RunHost(folder.path(), {"process", "-y", "--left", "--plot", "zero.svg", "--plot-start", "0", "--plot-ms",
                                  "20", "short.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    svg = Rendered(folder / "zero.svg", folder / "zero.png");
    EXPECT_EQ(Texts(svg, "//text[@class='title']"),
              std::vector<std::string>{"From 0 ms for 20 ms (the file ends at 17 ms): input (grey) and output (blue)"});
    const pugi::xml_node zero = svg.select_node("//line[@class='zero']").node();
    const std::string firstPoint = svg.select_node("(//polyline|//polygon)[1]").node().attribute("points").value();
    const std::string y = firstPoint.substr(firstPoint.find(',') + 1, firstPoint.find(' ') - firstPoint.find(',') - 1);
    EXPECT_EQ(y, zero.attribute("y1").value()) << "a silent sample sits on the zero line";
}

TEST(HostPlot, LongSpansAtHighRatesStaySmall) {
    ScratchFolder folder;
    const int rate = 192000;
    WriteFloat(folder / "hi.wav", {Noise(std::size_t(rate) * 12, 4, 0.2f)}, rate);
    const HostRun run = RunHost(folder.path(), {"process", "--left", "--plot", "long.svg", "--plot-ms", "10000",
                                                "--plot-start", "500", "hi.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(ReadText(folder / "long.svg").size(), 200000u) << "one column per pixel, not one point per sample";
    const pugi::xml_document svg = Rendered(folder / "long.svg", folder / "long.png");
    EXPECT_EQ(Texts(svg, "//text[@class='title']"),
              std::vector<std::string>{"From 500 ms for 10000 ms: input (grey) and output (blue)"});
    // Round ticks across 0.5 s to 10.5 s, in seconds.
    std::vector<std::string> ticks;
    for (const pugi::xpath_node& n : svg.select_nodes("//line[@class='x-tick']"))
        ticks.push_back(n.node().next_sibling("text").text().get());
    EXPECT_EQ(ticks, (std::vector<std::string>{"2", "4", "6", "8", "10"}));
    EXPECT_EQ(svg.select_nodes("//polygon").size(), 2u) << "input and output as min/max bands";
}

TEST(HostPlot, CorrelationMarksTheChosenLag) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 5, 0.2f);
    WriteFloat(folder / "a.wav", {noise, Shifted(noise, 24, -1)});
    WriteFloat(folder / "b.wav", {noise, noise});
    const HostRun run = RunHost(folder.path(), {"detect", "--plot", "lag.svg", "a.wav", "b.wav"});
    ASSERT_EQ(run.exitCode, 3) << run.err;
    const pugi::xml_document svg = Rendered(folder / "lag.svg", folder / "lag.png");
    EXPECT_EQ(Texts(svg, "//text[@class='verdict']"),
              (std::vector<std::string>{"right channel is polarity-inverted relative to left", "in polarity"}));
    const pugi::xpath_node_set marks = svg.select_nodes("//line[@class='chosen-lag']");
    ASSERT_EQ(marks.size(), 2u);
    // 24 frames = 0.5 ms right of the centre of a -10..10 ms axis.
    const double x0 = std::stod(marks[1].node().attribute("x1").value()),
                 x = std::stod(marks[0].node().attribute("x1").value());
    EXPECT_GT(x, x0);
    EXPECT_NEAR((x - x0) / 0.5, (960 - 80 - 30) / 20.0, 0.01) << "pixels per ms";
    // Under each correlation, the bands: those within 20 dB of the loudest judged (filled), the
    // quiet low bands of white noise shown hollow; every judged band at the phase the verdict
    // names, on its panel's dashed line (180 and -180 for the inversion, 0 for the other).
    EXPECT_EQ(svg.select_nodes("//text[@class='bands-title']").size(), 2u);
    const pugi::xpath_node_set judged = svg.select_nodes("//circle[@class='band-judged']");
    EXPECT_GE(judged.size(), 2 * 12u);
    EXPECT_GE(svg.select_nodes("//circle[@class='band']").size(), 2u);
    const pugi::xpath_node_set targets = svg.select_nodes("//line[@class='bands-target']");
    ASSERT_EQ(targets.size(), 3u);
    for (const pugi::xpath_node& band : judged) {
        const double y = std::stod(band.node().attribute("cy").value());
        double nearest = 1e9;
        for (const pugi::xpath_node& line : targets)
            nearest = std::min(nearest, std::fabs(y - std::stod(line.node().attribute("y1").value())));
        EXPECT_LE(nearest, 1.0) << "a judged band off the verdict's phase at y " << y;
    }
}

// detect's plot is an output like process's: checked before anything is read, never an input,
// an existing one replaced only with -y.
TEST(HostPlot, DetectsPlotFollowsTheRulesOfAnOutput) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 5, 0.2f);
    WriteFloat(folder / "a.wav", {noise, Shifted(noise, 24, -1)});
    const std::string original = ReadText(folder / "a.wav");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    WriteText(folder / "old.svg", "<svg/>");
    const Case cases[] = {
        {{"detect", "--plot", "a.wav", "a.wav"}, 2, "the plot never replaces another file of the run"},
        {{"detect", "--plot", "old.svg", "a.wav"}, 1, "old.svg"},
        {{"detect", "-n", "--plot", "old.svg", "a.wav"}, 1, "old.svg"},
        {{"detect", "-y", "a.wav"}, 2, "--plot"},
        {{"detect", "--plot", "/dev/null", "a.wav"}, 1, "/dev/null"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[2] << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    }
    EXPECT_EQ(ReadText(folder / "a.wav"), original) << "the input is never the plot";
    EXPECT_EQ(ReadText(folder / "old.svg"), "<svg/>");
    const HostRun replaced = RunHost(folder.path(), {"detect", "-y", "--plot", "old.svg", "a.wav"});
    EXPECT_EQ(replaced.exitCode, 3) << replaced.err;
    EXPECT_TRUE(Contains(ReadText(folder / "old.svg"), "chosen-lag"));
}

// A PNG's pixels as RGB bytes, row by row, decoded by ffmpeg.
std::string Pixels(const std::string& png, const std::string& raw) {
    EXPECT_EQ(Shell("ffmpeg -v error -nostdin -y -i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"), 0);
    return ReadText(raw);
}

// The chosen lag's label at either end of the window stays in the picture: rendered on a
// canvas wider than the picture, no red pixel of it lies at or past the picture's edges.
TEST(HostPlot, ThePeakLabelStaysInsideThePicture) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 11, 0.2f);
    WriteFloat(folder / "late.wav", {noise, Shifted(noise, 480, -1)});
    WriteFloat(folder / "early.wav", {noise, Shifted(noise, -480, -1)});
    const HostRun run = RunHost(folder.path(), {"detect", "--plot", "edge.svg", "late.wav", "early.wav"});
    ASSERT_EQ(run.exitCode, 3) << run.out << run.err;
    const pugi::xml_document svg = Rendered(folder / "edge.svg", folder / "edge.png");
    const int width = svg.child("svg").attribute("width").as_int(), wide = width + 600;
    // The same drawing 300 pixels in from the left of a wider canvas.
    std::string text = ReadText(folder / "edge.svg");
    const std::size_t body = text.find('>', text.find("<svg")) + 1;
    text.insert(body, "<g transform=\"translate(300 0)\">");
    text.insert(text.rfind("</svg>"), "</g>");
    text.replace(text.find("width=\"" + std::to_string(width) + "\""), 7 + std::to_string(width).size() + 1,
                 "width=\"" + std::to_string(wide) + "\"");
    WriteText(folder / "wide.svg", text);
    Rendered(folder / "wide.svg", folder / "wide.png");
    const std::string rgb = Pixels(folder / "wide.png", folder / "wide.rgb");
    ASSERT_EQ(rgb.size() % (3 * std::size_t(wide)), 0u);
    std::size_t red = 0, outside = 0;
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
        const auto r = (unsigned char)rgb[at], g = (unsigned char)rgb[at + 1], b = (unsigned char)rgb[at + 2];
        if (r < 120 || r < 2 * g || r < 2 * b) continue;
        ++red;
        const long column = long(at / 3 % std::size_t(wide)) - 300;
        outside += column < 1 || column >= width - 1;
    }
    EXPECT_GT(red, 0u) << "the marks and labels are drawn";
    EXPECT_EQ(outside, 0u) << "a label runs past the picture's edge";
}

// More samples than pixel columns: an envelope through one low and one high per column, at
// the columns' centres, not a staircase of flat steps.
TEST(HostPlot, ManySamplesPerPixelDrawAnEnvelope) {
    ScratchFolder folder;
    WriteFloat(folder / "noise.wav", {Noise(48000, 12, 0.2f)});
    // 1.5 and 20 samples per column of the 850-pixel plot.
    for (const char* ms : {"26.5625", "354.1667"}) {
        const HostRun run = RunHost(
            folder.path(), {"process", "-y", "--left", "--plot", "env.svg", "--plot-ms", ms, "noise.wav", "out.wav"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const pugi::xml_document svg = Rendered(folder / "env.svg", folder / "env.png");
        const pugi::xpath_node_set bands = svg.select_nodes("//polygon");
        ASSERT_EQ(bands.size(), 2u) << ms;
        std::istringstream points(bands[0].node().attribute("points").value());
        std::vector<double> xs;
        for (std::string point; points >> point;) xs.push_back(std::stod(point.substr(0, point.find(','))));
        ASSERT_EQ(xs.size(), 2 * 850u) << ms;
        for (std::size_t i = 1; i < 850; ++i) ASSERT_GT(xs[i], xs[i - 1]) << ms << ": point " << i;
    }
}

// A drawing of many files grows tall: its long coordinates stay whole tags.
TEST(HostPlot, ACorrelationPlotOfManyFilesStaysWellFormed) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(4800, 6, 0.2f);
    WriteFloat(folder / "take.wav", {noise, Shifted(noise, 0, -1)});
    const std::string take = ReadText(folder / "take.wav");
    std::vector<std::string> args{"detect", "-q", "--plot", "many.svg"};
    for (int i = 0; i < 360; ++i) {
        const std::string name = "take-" + std::to_string(i) + ".wav";
        WriteText(folder / name, take);
        args.push_back(name);
    }
    ASSERT_EQ(RunHost(folder.path(), args).exitCode, 3);
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_file((folder / "many.svg").c_str()));
    EXPECT_EQ(svg.select_nodes("//line[@class='chosen-lag']").size(), 360u);
}

}  // namespace
}  // namespace polflip::test
