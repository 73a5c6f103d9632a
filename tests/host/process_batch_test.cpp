// polflip-host process with several inputs: --output-dir keeps names (and subfolders with -r),
// files run side by side with -j, one file's failure leaves the others done, the exit status
// says whether all succeeded, and Ctrl-C leaves every target as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// The summary table's row of a file, its cells split on runs of blanks.
std::vector<std::string> RowOf(const std::string& out, const std::string& file) {
    std::size_t at = 0;
    // Moves from line start to line start, so a name inside a longer line is no match. The blank
    // after the name is part of the comparison: "a.wav" finds neither "a.wav: ..." nor a longer
    // name that begins the same way.
    while (at < out.size() && out.compare(at, file.size() + 1, file + " ") != 0) {
        at = out.find('\n', at);
        // On a last line without a newline, npos + 1 would wrap to 0 and start the search over
        // without end, so the position goes to the end of the text instead.
        at = at == std::string::npos ? out.size() : at + 1;
    }
    std::vector<std::string> cells;
    // If no row matched, at equals out.size(), for which substr still gives an empty string. The
    // result is then an empty vector, and a caller's .at(1) throws and fails the test instead of
    // reading out of range.
    const std::string line = out.substr(at, out.find('\n', at) - at);
    for (std::size_t i = 0; i < line.size();) {
        // Two blanks or more end a cell and a single blank belongs to it. "a.wav   left, right
        // exact" gives "a.wav", "left, right" and "exact".
        const std::size_t end = line.find("  ", i);
        cells.push_back(line.substr(i, end - i));
        // With blanks at the end of the line find_first_not_of returns npos, which ends the loop
        // without adding an empty cell.
        i = end == std::string::npos ? line.size() : line.find_first_not_of(' ', end);
    }
    return cells;
}

// mkdir makes one level, so a parent folder must be made before its subfolder. A failed ASSERT
// returns from this helper alone; the calling test goes on.
void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

TEST(ProcessBatch, OneBrokenInputIsReportedAndTheOthersAreDone) {
    ScratchFolder folder;
    const Audio a = WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 7000);
    const Audio b = WriteTestAudio(folder / "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 5000);
    // Starts with the letters of a WAV header but has no valid one after them, so the file can be
    // opened and fails when it is read as audio. That sets its message apart from that of
    // missing.wav, which is never created.
    WriteText(folder / "broken.wav", "RIFF, but not really\n");
    // The two bad inputs stand between the good ones, so b.flac shows that the batch goes on after
    // failures.
    const HostRun run = RunHost(
        folder.path(), {"process", "--left", "--output-dir", "out", "a.wav", "broken.wav", "missing.wav", "b.flac"});
    // Status 1 means that a file failed. The tests below expect 2 for wrong use and 130 for an
    // interrupt.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "broken.wav: not an audio file")) << run.err;
    EXPECT_TRUE(Contains(run.err, "missing.wav: cannot open")) << run.err;
    // The flags say which channels must be negated, here the left one, while the right must be a
    // plain copy. The result has one count of differing samples per channel, hence two zeros here
    // and one for the mono file.
    EXPECT_EQ(Mismatches(a, ReadAudio(folder / "out/a.wav"), {true, false}), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(Mismatches(b, ReadAudio(folder / "out/b.flac"), {true}), (std::vector<uint64_t>{0}));
    EXPECT_FALSE(FileExists(folder / "out/broken.wav"));
    EXPECT_FALSE(FileExists(folder / "out/missing.wav"));
    // The summary: a row per file in the order given, then the counts.
    const std::size_t rowA = run.out.find("a.wav "), rowBroken = run.out.find("broken.wav "),
                      rowB = run.out.find("b.flac ");
    ASSERT_NE(rowA, std::string::npos) << run.out;
    EXPECT_LT(rowA, rowBroken);
    EXPECT_LT(rowBroken, rowB);
    EXPECT_EQ(RowOf(run.out, "a.wav").at(1), "left") << run.out;
    // rfind with position 0 tests for a prefix. The cell of an integer file may say more after
    // "exact", since the most negative integer has no exact negation.
    EXPECT_EQ(RowOf(run.out, "a.wav").at(2).rfind("exact", 0), 0u) << run.out;
    EXPECT_EQ(RowOf(run.out, "b.flac").at(1), "mono") << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "missing.wav").at(1), "failed: cannot open")) << run.out;
    EXPECT_TRUE(Contains(RowOf(run.out, "broken.wav").at(1), "failed: not an audio file")) << run.out;
    EXPECT_TRUE(Contains(run.out, "4 files: 2 done, 2 failed")) << run.out;
}

TEST(ProcessBatch, AllDoneExitsZero) {
    ScratchFolder folder;
    WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3000);
    WriteTestAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000);
    // The flags are given right first, yet the row must read "left, right": the summary has its
    // own fixed order.
    const HostRun run =
        RunHost(folder.path(), {"process", "--right", "--left", "--output-dir", "out", "a.wav", "b.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> row = RowOf(run.out, "a.wav");
    // Must stop the test on a mismatch, because the lines below index the cells without a bounds
    // check.
    ASSERT_EQ(row.size(), 4u) << run.out;
    EXPECT_EQ(row[1], "left, right");
    EXPECT_EQ(row[2], "exact");
    EXPECT_EQ(row[3].back(), 's');
    EXPECT_EQ(RowOf(run.out, "b.wav").at(1), "left, right") << run.out;
    EXPECT_EQ(RowOf(run.out, "b.wav").at(2).rfind("exact", 0), 0u) << run.out;
    EXPECT_TRUE(Contains(run.out, "2 files: 2 done, 0 failed")) << run.out;
    EXPECT_EQ(ScratchFolder::NamesOf(folder / "out"), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Folders give their audio files; -r their subfolders' too, kept in the same subfolders. Other
// files, hidden files and the output folder itself (inside the input folder) are left out.
// --right alone means the right channel where there is one: in a batch a mono file is skipped
// with a note and counts as done; --allow-unchanged still writes its copy.
TEST(ProcessBatch, MonoFileUnderRightAloneIsSkipped) {
    // A null monoOutput marks the in-place case. It also decides below where the stereo result is
    // read from.
    struct Case {
        std::vector<std::string> args;
        const char* monoOutput;  // where the mono file's output would be
        bool monoWritten;
        const char* verdict;
    } cases[] = {
        {{"--right", "--output-dir", "out"}, "out/mono.wav", false, "skipped"},
        {{"--right", "--allow-unchanged", "--output-dir", "out"}, "out/mono.wav", true, "exact"},
        {{"--right", "--in-place"}, nullptr, false, "skipped"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const Audio stereo = WriteTestAudio(folder / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000);
        const Audio mono = WriteTestAudio(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000);
        // Read before the run, so that the in-place case has the original bytes to compare with.
        const std::string monoBytes = ReadText(folder / "mono.wav");
        std::vector<std::string> args{"process"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"mono.wav", "stereo.wav"});
        const HostRun run = RunHost(folder.path(), args);
        // The second argument differs in every case ("--output-dir", "--allow-unchanged",
        // "--in-place"), so it serves as the label in failure messages.
        const std::string what = c.args[1];
        EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.out << run.err;
        // The second cell names the channels flipped, so it says "nothing" even where
        // --allow-unchanged has a copy written.
        EXPECT_EQ(RowOf(run.out, "mono.wav").at(1), "nothing") << what << "\n" << run.out;
        EXPECT_EQ(RowOf(run.out, "mono.wav").at(2).rfind(c.verdict, 0), 0u) << what << "\n" << run.out;
        EXPECT_TRUE(Contains(run.out, "2 files: 2 done, 0 failed")) << what << "\n" << run.out;
        const std::string stereoOut = c.monoOutput ? folder / "out/stereo.wav" : folder / "stereo.wav";
        EXPECT_EQ(Mismatches(stereo, ReadAudio(stereoOut), {false, true}), (std::vector<uint64_t>{0, 0})) << what;
        if (c.monoOutput) {
            EXPECT_EQ(FileExists(folder / c.monoOutput), c.monoWritten) << what;
            if (c.monoWritten) {
                EXPECT_EQ(Mismatches(mono, ReadAudio(folder / c.monoOutput), {false}), (std::vector<uint64_t>{0}));
            }
        }
        // With --in-place there is no separate output to look for, so the note and the unchanged
        // bytes are what show that the file was skipped.
        if (!c.monoWritten) {
            EXPECT_TRUE(Contains(run.out, "mono.wav: note: mono file: only the left flag applies to it")) << run.out;
            EXPECT_EQ(ReadText(folder / "mono.wav"), monoBytes) << what;
        }
    }
}

TEST(ProcessBatch, FoldersKeepTheirLayoutWithRecursion) {
    ScratchFolder folder;
    MakeFolder(folder / "in");
    MakeFolder(folder / "in/sub");
    WriteTestAudio(folder / "in/top.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2000);
    const Audio deep = WriteTestAudio(folder / "in/sub/deep.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 2000);
    WriteTestAudio(folder / "in/.hidden.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100);
    WriteText(folder / "in/notes.txt", "not audio\n");

    // Without -r the subfolder is passed over, and no empty "sub" may appear in the output folder
    // either.
    HostRun run = RunHost(folder.path(), {"process", "--left", "--output-dir", "flat", "in"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchFolder::NamesOf(folder / "flat"), (std::vector<std::string>{"top.wav"}));

    // The output folder lies inside the input folder here, which sets up the repeated run below.
    run = RunHost(folder.path(), {"process", "--left", "-r", "--output-dir", "in/flipped", "in"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchFolder::NamesOf(folder / "in/flipped"), (std::vector<std::string>{"sub", "top.wav"}));
    EXPECT_EQ(Mismatches(deep, ReadAudio(folder / "in/flipped/sub/deep.aiff"), {true, false}),
              (std::vector<uint64_t>{0, 0}));
    // Again: the earlier outputs inside the input folder are not taken as inputs.
    run = RunHost(folder.path(), {"process", "-y", "--left", "-r", "--output-dir", "in/flipped", "in"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The two are top.wav and sub/deep.aiff. Had the earlier outputs been taken too, the count
    // would be 4 and they would land in in/flipped/flipped.
    EXPECT_TRUE(Contains(run.out, "2 files: 2 done")) << run.out;
    EXPECT_FALSE(FileExists(folder / "in/flipped/flipped"));
}

TEST(ProcessBatch, OneJobAndFourJobsWriteTheSameFiles) {
    ScratchFolder folder;
    MakeFolder(folder / "in");
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_FLOAT,   SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                           SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                           SF_FORMAT_WAV | SF_FORMAT_PCM_32,  SF_FORMAT_WAV | SF_FORMAT_DOUBLE};
    const char* names[] = {"f.wav", "p24.wav", "p16.aiff", "p24.flac", "p32.wav", "d.wav"};
    // Names and formats are paired by index. The lengths run from 40000 to 44995 frames, all
    // different, so outputs swapped between jobs could not compare equal.
    for (int i = 0; i < 6; ++i)
        WriteTestAudio(folder / ("in/" + std::string(names[i])), formats[i], 2, 40000 + 999 * i);
    // The two runs also cover both spellings of the option, "-j 1" and "-j4".
    const HostRun one = RunHost(folder.path(), {"process", "--right", "-j", "1", "--output-dir", "one", "in"});
    const HostRun four = RunHost(folder.path(), {"process", "--right", "-j4", "--output-dir", "four", "in"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;
    for (const char* name : names) {
        const std::string a = ReadText(folder / ("one/" + std::string(name))),
                          b = ReadText(folder / ("four/" + std::string(name)));
        // Two empty strings would compare equal, so the comparison below means something only if
        // there is content.
        EXPECT_FALSE(a.empty()) << name;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
        // failure.
        EXPECT_TRUE(a == b) << name << " differs between -j 1 and -j 4";
    }
}

TEST(ProcessBatch, InPlaceReplacesEachInput) {
    ScratchFolder folder;
    const Audio a = WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000);
    const Audio b = WriteTestAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3000);
    const HostRun run = RunHost(folder.path(), {"process", "--in-place", "--right", "a.wav", "b.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Mismatches(a, ReadAudio(folder / "a.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(Mismatches(b, ReadAudio(folder / "b.wav"), {false, true}), (std::vector<uint64_t>{0, 0}));
    // The listing must hold the two inputs and nothing else, so a temporary file left behind by
    // the replacing would fail here.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Several names of one file (a hard link, a symbolic link, the same name again) are taken once,
// the others listed: flipped under each name, the file would be flipped twice and come out
// unchanged.
TEST(ProcessBatch, EachFileIsTakenOnceWhateverItsNames) {
    for (const bool keepLinks : {false, true}) {
        SCOPED_TRACE(keepLinks ? "--keep-links" : "default");
        ScratchFolder folder;
        const Audio a = WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3000);
        ASSERT_EQ(link((folder / "a.wav").c_str(), (folder / "b.wav").c_str()), 0);
        // The link's target is relative and resolves from the folder the link is in, whatever the
        // working directory.
        ASSERT_EQ(symlink("a.wav", (folder / "c.wav").c_str()), 0);
        std::vector<std::string> args{"process", "--in-place", "--right", "a.wav", "b.wav", "c.wav", "a.wav"};
        // Goes in at index 1, since "process" has to stay the first argument.
        if (keepLinks) args.insert(args.begin() + 1, "--keep-links");
        const HostRun run = RunHost(folder.path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, "note: b.wav is the same file as a.wav; taken once")) << run.out;
        EXPECT_TRUE(Contains(run.out, "note: c.wav is the same file as a.wav; taken once")) << run.out;
        // b.wav does appear in the output, but on a line starting with "note:", which RowOf does
        // not match.
        EXPECT_TRUE(RowOf(run.out, "b.wav").empty()) << run.out;
        EXPECT_EQ(Mismatches(a, ReadAudio(folder / "a.wav"), {false, true}), (std::vector<uint64_t>{0, 0}))
            << "flipped once";
        // By default a.wav gets a new file and b.wav keeps the old one; --keep-links writes the one they share.
        EXPECT_EQ(Mismatches(a, ReadAudio(folder / "b.wav"), {false, keepLinks}), (std::vector<uint64_t>{0, 0}));
    }
}

// Usage errors are found before any file is touched.
TEST(ProcessBatch, WrongUseIsRefusedBeforeAnythingIsWritten) {
    ScratchFolder folder;
    // A second a.wav in a subfolder gives two inputs that would both become out/a.wav, the clash
    // in the first case.
    MakeFolder(folder / "x");
    WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100);
    WriteTestAudio(folder / "x/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100);
    // Two cases name b.wav, which does not exist. They must still end as wrong use, with status 2
    // and not 1, so the arguments are judged before the inputs are opened.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"process", "--left", "--output-dir", "out", "a.wav", "x/a.wav"}, "would be written there"},
        {{"process", "--left", "a.wav", "x/a.wav", "b.wav"}, "--output-dir"},
        {{"process", "--left", "-r", "a.wav", "b.wav"}, "-r goes with"},
        {{"process", "--left", "--in-place", "--output-dir", "out", "a.wav"}, "not both"},
        {{"process", "--left", "-j", "0", "--output-dir", "out", "a.wav"}, "-j needs"},
        {{"process", "--left", "--plot", "p.svg", "--output-dir", "out", "a.wav"}, "--plot goes with one input"},
        {{"process", "--left", "--format", "flac", "--in-place", "a.wav", "x"}, "-n and --format do not go with it"},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
    // Checked once after all the cases, which share the folder: an "out" made by one of them would
    // still be listed.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.wav", "x"}));
}

// Ctrl-C while files stream: the ones cut short leave no output, nothing half-written stays,
// and the exit status says so.
TEST(ProcessBatch, CtrlCStopsEveryJobAndLeavesTargetsAsTheyWere) {
    ScratchFolder folder;
    WriteTestAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 100000);
    const std::string source = ReadText(folder / "source.wav");
    MakeFolder(folder / "out");
    WriteText(folder / "out/slow1.wav", "the previous output\n");
    // Named pipes stand in for slow inputs: the host can read no further than the test has
    // written, so the signal is sure to come in mid-file.
    for (const char* name : {"slow1.wav", "slow2.wav"}) ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
    // The host must run before the pipes are opened, as opening one for writing blocks until a
    // reader has it open. Two jobs are needed for the same reason: a single job would stay on
    // slow1.wav, and opening slow2.wav would hang.
    const int host = StartHost(folder.path(),
                               {"process", "-y", "--left", "-j", "2", "--output-dir", "out", "slow1.wav", "slow2.wav"});
    std::FILE* pipes[2];
    for (int i = 0; i < 2; ++i) {
        pipes[i] = std::fopen((folder / ("slow" + std::to_string(i + 1) + ".wav")).c_str(), "wb");
        ASSERT_NE(pipes[i], nullptr);
        // The header promises 100000 frames but half the bytes are sent, so the host is left
        // waiting for the rest. The flush pushes out what stdio still holds, which also leaves
        // nothing for fclose to write once the reader may be gone.
        std::fwrite(source.data(), 1, source.size() / 2, pipes[i]);
        std::fflush(pipes[i]);
    }
    // Waits until both jobs have a file under way in the output folder. A signal sent sooner could
    // arrive before there is anything to clean up.
    const int started = WaitForNames(folder / "out", ".slow", 2);
    EXPECT_EQ(started, 2);
    // The pipes are still open at this point. Closed first, they would give the host an end of
    // input, and the files could be reported as cut short instead of interrupted. The pause lets
    // the signal be handled before the closing releases a read that still waits.
    kill(host, SIGINT);
    usleep(50000);
    for (std::FILE* pipe : pipes) std::fclose(pipe);
    const HostRun run = FinishHost(host, folder.path());
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_TRUE(Contains(run.err, "slow1.wav: interrupted")) << run.err;
    EXPECT_TRUE(Contains(run.err, "slow2.wav: interrupted")) << run.err;
    // slow1.wav is the earlier output and is still there; slow2.wav had none before and must have
    // none now.
    EXPECT_EQ(ScratchFolder::NamesOf(folder / "out"), (std::vector<std::string>{"slow1.wav"}));
    EXPECT_EQ(ReadText(folder / "out/slow1.wav"), "the previous output\n");
}

}  // namespace
}  // namespace polflip::test
