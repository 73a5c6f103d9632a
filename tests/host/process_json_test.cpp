// process --json as a script reads it: one JSON object per file on stdout (JSON Lines) in the
// order of the inputs, failures and skipped files included, nothing else there; checked with
// nlohmann-json and with jq.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host_run.h"
#include "test_audio.h"
#include "test_signals.h"

namespace polflip::test {
namespace {

// Each test builds its inputs in a ScratchFolder of its own, runs the host there and compares exit
// code, captured stdout and stderr, and the files left on disk. Lines turns stdout into records,
// whose position is then matched with the position of the input on the command line; ExpectShape
// checks the fields of process records. The batch and single-file tests use RunHost, which gives
// the finished run, while the interruption test needs StartHost and FinishHost so that it can feed
// a pipe and send a signal in between.
void WriteFloat(const std::string& path, const std::vector<std::vector<float>>& channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from the function it stands in, so this helper has to return void,
    // and a failure here does not by itself end the calling test.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved;
    // Frame by frame: channels {1, 2} and {3, 4} become 1, 3, 2, 4. The first channel sets the
    // length, so there must be at least one channel and no other may be shorter.
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const std::vector<float>& channel : channels) interleaved.push_back(channel[i]);
    // The count is in frames, not samples: two channels of 48000 are 96000 floats but 48000
    // frames.
    sf_writef_float(file, interleaved.data(), sf_count_t(channels[0].size()));
    sf_close(file);
}

// Every line of `out` as a JSON object; a line that is not one fails the test.
std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Checked before parsing because parse throws on bad input; this way the failure shows the
        // whole output and the remaining lines are still read. A blank line fails too, but empty
        // output just gives an empty vector, so callers check the count.
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not one JSON object per line:\n" << out;
        if (nlohmann::json::accept(line)) objects.push_back(nlohmann::json::parse(line));
    }
    return objects;
}

// The fields every record has, whatever its result.
void ExpectShape(const nlohmann::json& o) {
    // Only the key's presence is tested: a null value passes, as `error` has in a record that did
    // not fail.
    for (const char* key : {"path", "result", "frames", "format", "notes", "error", "output", "written"})
        EXPECT_TRUE(o.contains(key)) << key << " missing: " << o;
    EXPECT_TRUE(o["notes"].is_array()) << o;
}

TEST(ProcessJson, BatchGivesOneRecordPerFileInOrderFailuresAndSkipsIncluded) {
    ScratchFolder folder;
    const Audio a = WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 7000);
    WriteTestAudio(folder / "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 5000);
    WriteTestAudio(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000);
    // Begins with the letters of a WAV header and has the extension, but holds no audio.
    WriteText(folder / "broken.wav", "RIFF, but not really\n");
    const std::vector<std::string> inputs{"a.wav", "broken.wav", "mono.wav", "missing.wav", "b.flac"};
    // With three jobs files may finish in another order than given, so comparing record i with
    // input i also tests the ordering.
    std::vector<std::string> args{"process", "--right", "-y", "--json", "-j", "3", "--output-dir", "out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const HostRun run = RunHost(folder.path(), args);
    // Two of the five files fail, which sets the status although two others are written.
    EXPECT_EQ(run.exitCode, 1) << run.err;

    struct Expected {
        const char* result;
        bool written;
        const char* check;  // the written file's check; null: none
        const char* said;   // in the error or a note
    } expected[] = {
        {"exact", true, "header checked", nullptr},
        {"failed", false, nullptr, "not an audio file"},
        {"skipped", false, nullptr, "mono file: only the left flag applies to it"},
        {"failed", false, nullptr, "cannot open"},
        {"exact", true, "read back", nullptr},
    };
    const std::vector<nlohmann::json> objects = Lines(run.out);
    // Fatal, since the loop indexes `objects` by input.
    ASSERT_EQ(objects.size(), inputs.size()) << run.out;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const nlohmann::json& o = objects[i];
        const Expected& e = expected[i];
        ExpectShape(o);
        EXPECT_EQ(o["path"], inputs[i]) << o;
        // The output path is expected even where nothing is written, such as out/missing.wav.
        EXPECT_EQ(o["output"], "out/" + inputs[i]) << o;
        EXPECT_EQ(o["result"], e.result) << o;
        EXPECT_EQ(o["written"], e.written) << o;
        // The record's claim is held against the disk.
        EXPECT_EQ(FileExists(folder / ("out/" + inputs[i])), e.written) << inputs[i];
        if (e.check) {
            EXPECT_EQ(o["check"], e.check) << o;
        }
        if (e.said) {
            // The whole record is searched, so the text may stand in any field; a skipped file's
            // cannot be in `error`, which must be null for it.
            EXPECT_TRUE(Contains(o.dump(), e.said)) << o;
        }
        EXPECT_EQ(o["error"].is_null(), std::string(e.result) != "failed") << o;
    }
    // A written file's details: its format and each channel's counts.
    const nlohmann::json& first = objects[0];
    EXPECT_EQ(first["frames"], 7000) << first;
    EXPECT_TRUE(Contains(first["format"].get<std::string>(), "2 channels, 24-bit PCM WAV")) << first;
    ASSERT_EQ(first["channels"].size(), 2u) << first;
    EXPECT_EQ(first["channels"][0]["flipped"], false) << first;
    EXPECT_EQ(first["channels"][1]["flipped"], true) << first;
    EXPECT_EQ(first["channels"][1]["samples"], 7000) << first;
    EXPECT_EQ(first["channels"][1]["mismatches"], 0) << first;
    // The lowest 24-bit value, -8388608, has no positive counterpart (the highest is 8388607), so
    // a flip cannot negate it exactly. The expected count comes from the source audio's second
    // channel.
    EXPECT_EQ(first["channels"][1]["most_negative_raised"], MostNegativeCounts(a)[1]) << first;
    // Compares the samples themselves, apart from what the record says: left unchanged, right
    // flipped.
    EXPECT_EQ(Mismatches(a, ReadAudio(folder / "out/a.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
    EXPECT_FALSE(Contains(run.out, "files: ")) << "no table on stdout with --json";
    EXPECT_FALSE(Contains(run.out, "note: ")) << "no notes as text on stdout with --json";
    EXPECT_TRUE(Contains(run.err, "broken.wav: not an audio file")) << run.err;

    // jq reads it as it is; -q leaves out the progress, not the report asked for.
    const std::string jq = "cd '" + folder.path() +
                           "' && '" POLFLIP_HOST_PATH
                           "' process -q --right -y --json "
                           "--output-dir out a.wav broken.wav mono.wav missing.wav b.flac 2>/dev/null"
                           " | jq -r '[.path, .result] | join(\" = \")' > jq.txt";
    // A pipeline's status is that of its last command, jq, so the host's own failure status for
    // this batch does not show here.
    EXPECT_EQ(std::system(jq.c_str()), 0);
    EXPECT_EQ(ReadText(folder / "jq.txt"),
              "a.wav = exact\nbroken.wav = failed\nmono.wav = skipped\nmissing.wav = failed\nb.flac = exact\n");
}

TEST(ProcessJson, OneFileGivesOneRecord) {
    ScratchFolder folder;
    const std::vector<float> noise = Noise(48000, 2, 0.2f);
    WriteFloat(folder / "inverted.wav", {noise, Shifted(noise, 0, -1)});
    WriteFloat(folder / "in-polarity.wav", {noise, noise});
    WriteFloat(folder / "mono.wav", {noise});
    struct Case {
        std::vector<std::string> args;
        // 0 when the output is written, 3 when --auto finds nothing to flip, 1 when the file is
        // refused or cannot be opened.
        int exitCode;
        const char* result;
        const char* autoFound;  // details "auto"; null: not --auto
        bool written;
    } cases[] = {
        {{"--left", "inverted.wav", "out.wav"}, 0, "exact", nullptr, true},
        {{"--auto", "inverted.wav", "out.wav"}, 0, "exact", "inverted", true},
        {{"--auto", "in-polarity.wav", "out.wav"}, 3, "skipped", "in polarity", false},
        // One file given alone is refused, not skipped: its flag asks for what it cannot do.
        {{"--right", "mono.wav", "out.wav"}, 1, "failed", nullptr, false},
        {{"--left", "missing.wav", "out.wav"}, 1, "failed", nullptr, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"process", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRun run = RunHost(folder.path(), args);
        // Relies on each case listing its flag first and its input second, as does the path check
        // below.
        const std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.out << run.err;
        const std::vector<nlohmann::json> objects = Lines(run.out);
        ASSERT_EQ(objects.size(), 1u) << what << "\n" << run.out;
        const nlohmann::json& o = objects[0];
        ExpectShape(o);
        EXPECT_EQ(o["path"], c.args[1]) << o;
        EXPECT_EQ(o["result"], c.result) << o;
        EXPECT_EQ(o["written"], c.written) << o;
        if (c.autoFound) {
            EXPECT_EQ(o["auto"], c.autoFound) << o;
        }
        EXPECT_EQ(FileExists(folder / "out.wav"), c.written) << what;
        // The next case must start without an output: a leftover would satisfy its existence
        // check, and these runs give no -y to replace it. Where nothing was written the call fails
        // harmlessly.
        std::remove((folder / "out.wav").c_str());
    }
    // The audio on stdout leaves no room for the report.
    const HostRun piped = RunHost(folder.path(), {"process", "--json", "--left", "inverted.wav", "-"});
    EXPECT_EQ(piped.exitCode, 2) << piped.err;
    // Neither audio nor a record has gone out when the run is refused.
    EXPECT_EQ(piped.out, "");
    EXPECT_TRUE(Contains(piped.err, "--json")) << piped.err;
}

// Ctrl-C while the first file streams: it has its record, and in a batch so has each file after
// it that was never started, in order, as the summary table lists them.
TEST(ProcessJson, AnInterruptedRunGivesARecordForEveryFileNotStartedIncluded) {
    const struct {
        std::vector<std::string> command;
        std::vector<std::string> inputs;
    } cases[] = {
        {{"process", "--json", "-y", "--left", "-j", "1", "--output-dir", "out"}, {"slow.wav", "a.wav", "b.wav"}},
        {{"detect", "--json", "-j", "1"}, {"slow.wav", "a.wav", "b.wav"}},
        {{"process", "--json", "--left"}, {"slow.wav", "out/slow.wav"}},
        {{"detect", "--json"}, {"slow.wav"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string>& command = c.command;
        ScratchFolder folder;
        WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000);
        const std::string audio = ReadText(folder / "a.wav");
        WriteText(folder / "b.wav", audio);
        // The FIFO must exist before the host starts, as the host opens it by name.
        ASSERT_EQ(mkfifo((folder / "slow.wav").c_str(), 0600), 0);
        std::vector<std::string> args = command;
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        mkdir((folder / "out").c_str(), 0755);
        const int host = StartHost(folder.path(), args);
        // The open returns once the host has opened the pipe: the first file has started.
        std::FILE* pipe = std::fopen((folder / "slow.wav").c_str(), "wb");
        ASSERT_NE(pipe, nullptr);
        // Half the file is about 192 kB, more than a pipe holds by default on Linux (64 KiB), so
        // the write finishes only once the host has read a good part of it.
        std::fwrite(audio.data(), 1, audio.size() / 2, pipe);
        std::fflush(pipe);
        usleep(100000);
        // Sent while the pipe is still open: closing it first would show the host an input that
        // ends early instead of an interruption.
        kill(host, SIGINT);
        usleep(50000);
        // Ends the input, so a read still waiting on the pipe can return.
        std::fclose(pipe);
        const HostRun run = FinishHost(host, folder.path());
        // 128 plus 2, the number of SIGINT.
        EXPECT_EQ(run.exitCode, 130) << command[0] << ": " << run.err;
        const std::vector<nlohmann::json> objects = Lines(run.out);
        // Three inputs make a batch with a record each. The two-entry case is one input and its
        // output, so it gives one record, like the single detect.
        const std::size_t files = c.inputs.size() == 3 ? 3 : 1;
        ASSERT_EQ(objects.size(), files) << command[0] << ":\n" << run.out;
        EXPECT_EQ(objects[0]["path"], "slow.wav");
        EXPECT_EQ(objects[0]["result"], "failed") << objects[0];
        for (std::size_t i = 1; i < files; ++i) {
            EXPECT_EQ(objects[i]["path"], i == 1 ? "a.wav" : "b.wav") << objects[i];
            EXPECT_EQ(objects[i]["result"], "not started") << objects[i];
            // The full set of fields is asked of process records only; for detect just path and
            // result are compared.
            if (command[0] == "process") {
                ExpectShape(objects[i]);
                EXPECT_EQ(objects[i]["written"], false) << objects[i];
            }
        }
        EXPECT_FALSE(FileExists(folder / "out/a.wav"));
    }
}

}  // namespace
}  // namespace polflip::test
