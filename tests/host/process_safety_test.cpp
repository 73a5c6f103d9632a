// Nothing lost: bad inputs, unwritable outputs, a full disk and the input itself as output give
// a clear error on stderr, the right exit code, and leave no partial or temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

struct FailureCase {
    const char* name;
    const char* input;  // made by the fixture: "in.wav" audio, "notes.txt" text, "folder" a folder
    const char* output;
    int exitCode;
    const char* message;  // on stderr, with the file it names
};

const FailureCase kFailures[] = {
    {"missing_input", "absent.wav", "out.wav", 1, "absent.wav: cannot open: No such file or directory"},
    {"text_input", "notes.txt", "out.wav", 1, "notes.txt: not an audio file"},
    {"folder_input", "folder", "out.wav", 1, "folder: cannot read: Is a directory"},
    {"output_in_missing_folder", "in.wav", "nowhere/out.wav", 1, "nowhere: cannot create a file in this folder"},
    {"output_under_a_file", "in.wav", "notes.txt/out.wav", 1, "notes.txt: cannot create a file in this folder"},
    {"output_is_input", "in.wav", "in.wav", 2, "in.wav: is the input file; use --in-place"},
    {"output_is_input_by_another_name", "in.wav", "./folder/../in.wav", 2, "is the input file"},
};

// Waits for a host started by StartHost; one still running after 30 s (waiting on a pipe that
// no writer will fill) is killed, which its exit code shows.
HostRun FinishHostWithin30s(int host, const std::string& folder) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !done; ++i) usleep(10000);
        if (!done) kill(host, SIGKILL);
    });
    HostRun run = FinishHost(host, folder);
    done = true;
    watchdog.join();
    return run;
}

class ProcessFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ProcessFailures, ReportTheFileAndCauseAndLeaveFilesAsTheyWere) {
    const FailureCase& c = GetParam();
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
    WriteText(folder / "notes.txt", "not audio at all\n");
    ASSERT_EQ(mkdir((folder / "folder").c_str(), 0755), 0);
    const std::string inputBefore = ReadText(folder / "in.wav");
    const std::vector<std::string> namesBefore = folder.Names();

    const HostRun run = RunHost(folder.path(), {"process", "--left", c.input, c.output});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("wrote"), std::string::npos);
    EXPECT_EQ(folder.Names(), namesBefore) << "no output and no temporary file";
    EXPECT_EQ(ReadText(folder / "in.wav"), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(Host, ProcessFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A file size limit stops the writes as a full disk does: the old output stays, whole.
TEST(ProcessNothingLost, AFailedWriteKeepsTheExistingOutput) {
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kFloatWav, 2, 200000);
    WriteText(folder / "out.wav", "the previous output\n");
    const HostRun run =
        RunHost(folder.path(), {"process", "-y", "--right", "in.wav", "out.wav"}, RunLimits::FileSize(64 * 1024));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("out.wav: cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(folder / "out.wav"), "the previous output\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// The host run on slow.wav, a FIFO fed the first half of a float file, interrupted with Ctrl-C
// once `ready` returns (the host then holds the FIFO open); the input ends after that.
HostRun InterruptedOnASlowInput(const ScratchFolder& folder, const std::vector<std::string>& args,
                                const std::function<void()>& ready) {
    WriteTestAudio(folder / "source.wav", kFloatWav, 2, 100000);
    const std::string source = ReadText(folder / "source.wav");
    EXPECT_EQ(mkfifo((folder / "slow.wav").c_str(), 0600), 0);
    const int host = StartHost(folder.path(), args);
    std::FILE* pipe = std::fopen((folder / "slow.wav").c_str(), "wb");  // returns once the host has it open
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        std::fwrite(source.data(), 1, source.size() / 2, pipe);
        std::fflush(pipe);
    }
    ready();
    kill(host, SIGINT);
    usleep(50000);
    if (pipe) std::fclose(pipe);
    return FinishHost(host, folder.path());
}

// A named pipe as the input, WAV and FLAC: every frame is flipped (reading a WAV's chunks from a
// pipe would consume audio: those before it are walked as they pass, any after it are said not
// to be read), and the host does not open the pipe again after it (which would wait for a
// writer for ever); a FLAC's blocks beyond the common strings are said not to be carried.
TEST(ProcessInputs, ANamedPipeIsReadOnceAndTheRunEnds) {
    for (const char* name : {"pipe.wav", "pipe.flac"}) {
        ScratchFolder folder;
        const bool flac = std::string(name) == "pipe.flac";
        const Audio in =
            WriteTestAudio(folder / "source", flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : kFloatWav, 2, 50000);
        const std::string source = ReadText(folder / "source");
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
        const std::string out = flac ? "out.flac" : "out.wav";
        const int host = StartHost(folder.path(), {"process", "--left", name, out});
        std::FILE* pipe = std::fopen((folder / name).c_str(), "wb");  // returns once the host has it open
        ASSERT_NE(pipe, nullptr);
        std::fwrite(source.data(), 1, source.size(), pipe);
        std::fclose(pipe);
        // A host that waits on the pipe again is stopped after 30 s, and fails the test.
        const HostRun run = FinishHostWithin30s(host, folder.path());
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(Mismatches(in, ReadAudio(folder / out), {true, false}), (std::vector<uint64_t>{0, 0})) << name;
        // A WAV's chunks before its audio are walked as they pass; it has none after it.
        if (flac)
            EXPECT_TRUE(Contains(run.err, "of a FLAC read from standard input or a pipe are not carried")) << run.err;
        else EXPECT_FALSE(Contains(run.err, "chunks of a WAV")) << run.err;
    }
}

// --auto reads IN twice; a named pipe can be read once, so it is refused before it is opened
// (a host that opened it would wait for a writer that never comes: stopped after 30 s).
TEST(ProcessInputs, AutoRefusesANamedPipe) {
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    const int host = StartHost(folder.path(), {"process", "--auto", "pipe.wav", "out.wav"});
    const HostRun run = FinishHostWithin30s(host, folder.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "pipe.wav: --auto reads IN twice")) << run.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"pipe.wav"}));
}

// Ctrl-C while the host waits for a slow input: the output must not appear, cut short.
// A plug-in that breaks the stream's rules, from its first ProcessStream call or from one in the
// middle of a later block: it loses frames, asks for frames other than the block it was given, or
// writes into the host's samples past those it delivered. The run fails saying why, and no
// output is left.
TEST(ProcessNothingLost, APluginThatBreaksTheStreamFailsTheRunAndWritesNothing) {
    struct Case {
        const char* how;
        const char* after;
        const char* said;
    };
    const Case cases[] = {
        {"drop", "0", "in.wav: the plug-in delivered"},
        {"drop", "300000", "in.wav: the plug-in delivered"},
        {"shift", "0", "in.wav: the plug-in asked for frames outside the host's block or out of order"},
        {"shift", "300000", "in.wav: the plug-in asked for frames outside the host's block or out of order"},
        {"stray", "300000", "left: flipped, NOT the exact negation of the input: 1 of 700001 samples differ"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 700001);
        const HostRun run = RunHost(
            folder.path(), {"--library", POLFLIP_MISBEHAVING_PLUGIN, "process", "--both", "in.wav", "out.wav"}, {},
            {std::string("POLFLIP_REAL_LIBRARY=") + POLFLIP_LIBRARY_PATH, std::string("POLFLIP_MISBEHAVE=") + c.how,
             std::string("POLFLIP_MISBEHAVE_AFTER=") + c.after});
        const std::string name = std::string(c.how) + " after " + c.after;
        EXPECT_EQ(run.exitCode, 1) << name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err + run.out, c.said)) << name << ": " << run.err << run.out;
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav"})) << name;
    }
}

TEST(ProcessNothingLost, AnInterruptedRunLeavesNoOutput) {
    ScratchFolder folder;
    const HostRun run = InterruptedOnASlowInput(folder, {"process", "--left", "slow.wav", "out.wav"}, [&] {
        // Wait until the host has started its temporary output.
        const bool started = WaitForNames(folder.path(), ".out.wav.polflip-", 1) >= 1;
        EXPECT_TRUE(started);
    });
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_NE(run.err.find("slow.wav: interrupted; out.wav left as it was"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"slow.wav", "source.wav"}));
}

// detect stops the same way, with the shell's status for Ctrl-C.
TEST(ProcessNothingLost, AnInterruptedDetectSaysSo) {
    ScratchFolder folder;
    const HostRun run = InterruptedOnASlowInput(folder, {"detect", "slow.wav"}, [] { usleep(100000); });
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_NE(run.err.find("slow.wav: interrupted"), std::string::npos) << run.err;
}

TEST(ProcessNothingLost, InPlaceReplacesTheInputWithItsFlippedFormKeepingItsPermissions) {
    ScratchFolder folder;
    const Audio before = WriteTestAudio(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 9000);
    ASSERT_EQ(chmod((folder / "take.wav").c_str(), 0640), 0);
    const HostRun run = RunHost(folder.path(), {"process", "--in-place", "--left", "take.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio after = ReadAudio(folder / "take.wav");
    EXPECT_EQ(Mismatches(before, after, {true, false}), (std::vector<uint64_t>{0, 0}));
    struct stat info {};
    ASSERT_EQ(stat((folder / "take.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"take.wav"}));
}

TEST(ProcessNothingLost, InPlaceThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    ScratchFolder folder;
    const Audio before = WriteTestAudio(folder / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000);
    ASSERT_EQ(symlink("take.wav", (folder / "link.wav").c_str()), 0);
    const HostRun run = RunHost(folder.path(), {"process", "--in-place", "--left", "link.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(lstat((folder / "link.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Mismatches(before, ReadAudio(folder / "take.wav"), {true}), (std::vector<uint64_t>{0}));
}

TEST(ProcessNothingLost, AnExistingOutputIsReplacedWhole) {
    ScratchFolder folder;
    const Audio in = WriteTestAudio(folder / "in.wav", kFloatWav, 1, 5000);
    WriteText(folder / "out.wav", std::string(1000000, 'x'));
    const HostRun run = RunHost(folder.path(), {"process", "--overwrite", "--left", "in.wav", "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "out.wav"), {true}), (std::vector<uint64_t>{0}));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

const UsageCase kUsage[] = {
    {"no_command", {}, "no command given"},
    {"unknown_command", {"flip"}, "unknown command flip"},
    {"unknown_option", {"process", "--louder", "a", "b"}, "process: --louder is not an option of process"},
    {"one_file", {"process", "--left", "a"}, "process needs IN and OUT"},
    {"nothing_to_flip", {"process", "a", "b"}, "nothing to flip"},
    {"flags_and_preset", {"process", "--left", "--profile", "p.ini", "--section", "s", "a", "b"}, "not both"},
    {"two_stores", {"preset", "show", "--profile", "p.ini", "--tree", "t.xml"}, "give one preset store"},
    {"section_without_file", {"preset", "show", "--section", "s"}, "--profile needs a file"},
    {"option_without_value", {"process", "--left", "a", "b", "--plot"}, "--plot needs a value"},
    {"preset_without_store", {"preset", "save", "--left"}, "needs a preset"},
    {"bad_plot_length", {"process", "--left", "--plot", "p.svg", "--plot-ms", "lots", "a", "b"}, "--plot-ms"},
};

// Runs whose standard output is a file they would read (opened read-write, as `1<>in.wav`
// does), or that --auto would read twice, are refused before a byte is read.
struct UpFrontCase {
    const char* name;
    std::vector<std::string> args;
    bool stdoutOnInput;  // stdout is in.wav
    bool stdinIsInput;   // stdin is in.wav
    bool outExists;      // out.wav exists beforehand
    int exitCode;
    const char* message;
};

const UpFrontCase kUpFront[] = {
    {"stdout_on_in_as_out",
     {"process", "--left", "in.wav", "-"},
     true,
     false,
     false,
     2,
     "standard output is in.wav, a file being read"},
    {"stdout_on_in_for_the_report",
     {"process", "--left", "in.wav", "out.wav"},
     true,
     false,
     false,
     2,
     "standard output is in.wav, a file being read"},
    {"stdout_on_in_in_place",
     {"process", "--in-place", "--left", "in.wav"},
     true,
     false,
     false,
     2,
     "standard output is in.wav, a file being read"},
    {"stdout_on_one_in_of_a_batch",
     {"process", "--in-place", "--left", "other.wav", "in.wav"},
     true,
     false,
     false,
     2,
     "standard output is in.wav, a file being read"},
    {"stdout_on_stdin",
     {"process", "--left", "-", "-"},
     true,
     true,
     false,
     2,
     "standard output is standard input, a file being read"},
    {"auto_on_stdin", {"process", "--auto", "-", "out.wav"}, false, true, false, 2, "--auto reads IN twice"},
    {"auto_checks_out_before_reading",
     {"process", "--auto", "in.wav", "out.wav"},
     false,
     false,
     true,
     1,
     "out.wav: exists; give -y"},
};

class UpFront : public testing::TestWithParam<UpFrontCase> {};

TEST_P(UpFront, RefusedBeforeAnythingIsRead) {
    const UpFrontCase& c = GetParam();
    ScratchFolder folder;
    WriteTestAudio(folder / "in.wav", kFloatWav, 2, 3000);
    WriteTestAudio(folder / "other.wav", kFloatWav, 2, 3000);
    if (c.outExists) WriteText(folder / "out.wav", "old");
    const std::string before = ReadText(folder / "in.wav");
    const std::vector<std::string> names = folder.Names();
    RunLimits limits;
    if (c.stdoutOnInput) limits.standardOutput = folder / "in.wav";
    if (c.stdinIsInput) limits.standardInput = folder / "in.wav";
    const HostRun run = RunHost(folder.path(), c.args, limits);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "") << "nothing read, so nothing to say";
    EXPECT_EQ(ReadText(folder / "in.wav"), before);
    EXPECT_EQ(folder.Names(), names);
    if (c.outExists) {
        EXPECT_EQ(ReadText(folder / "out.wav"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Host, UpFront, testing::ValuesIn(kUpFront),
                         [](const testing::TestParamInfo<UpFrontCase>& info) { return std::string(info.param.name); });

class ProcessUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ProcessUsage, ExitsWithTwoAndSaysWhatIsWrong) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Host, ProcessUsage, testing::ValuesIn(kUsage),
                         [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(ProcessUsage, HelpGoesToStdoutWithExitZero) {
    ScratchFolder folder;
    const HostRun run = RunHost(folder.path(), {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage: polflip-host"), std::string::npos);
    EXPECT_TRUE(run.err.empty());
}

}  // namespace
}  // namespace polflip::test
