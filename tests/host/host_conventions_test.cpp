// The conventions every command keeps: --both, number options, --quiet, the batch table's
// width, Ctrl-C wherever it comes, and the words for channels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

// Splits at newlines and drops them. A final newline adds no empty last line, and empty text gives
// no lines at all, so a loop over the result can end without having checked anything.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Columns as a terminal shows them: UTF-8 continuation bytes take none.
std::size_t Columns(const std::string& line) {
    std::size_t columns = 0;
    // A continuation byte has the bits 10xxxxxx, so masking with 0xC0 leaves 0x80. For "ü" (0xC3
    // 0xBC) the first byte gives 0xC0 and counts, the second gives 0x80 and does not: one column
    // for two bytes.
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

TEST(HostConventions, BothIsLeftAndRight) {
    ScratchFolder folder;
    const Audio in = WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 3000);
    ASSERT_EQ(RunHost(folder.path(), {"process", "--both", "in.wav", "both.wav"}).exitCode, 0);
    ASSERT_EQ(RunHost(folder.path(), {"process", "--left", "--right", "in.wav", "each.wav"}).exitCode, 0);
    // This ties --both to the input; the byte comparison after it would also pass if neither
    // spelling flipped anything.
    EXPECT_EQ(Mismatches(in, ReadAudio(folder / "both.wav"), {true, true}), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(ReadText(folder / "both.wav"), ReadText(folder / "each.wav"));

    WriteText(folder / "tree.xml", "<Presets><Both/></Presets>\n");
    // Appended to both commands, so that show reads the very element that save wrote.
    const std::vector<std::string> where{"--tree", "tree.xml", "--element", "Presets/Both"};
    std::vector<std::string> save{"preset", "save", "--both"}, show{"preset", "show"};
    save.insert(save.end(), where.begin(), where.end());
    show.insert(show.end(), where.begin(), where.end());
    ASSERT_EQ(RunHost(folder.path(), save).exitCode, 0);
    EXPECT_TRUE(Contains(RunHost(folder.path(), show).out, "left:  flip\nright: flip"));
}

// Number options take plain decimal numbers within their range: what is typed is what is used.
TEST(HostConventions, NumberOptionsTakePlainDecimalNumbersInRange) {
    ScratchFolder folder;
    WriteTestAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 4800);
    WriteTestAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 4800);
    struct Option {
        const char* name;
        std::vector<std::string> before, after;
        std::vector<std::string> good, bad;
    };
    // Added to the refused values of every option. strtod would take many of these whole (hex,
    // exponents, signs, inf, nan) and "5ms" by its leading digits, so a parser resting on it alone
    // would fail here.
    const std::vector<std::string> junk{"0x10", "1e-9", "1e3", "-5",  "+5",  "ten",
                                        "5ms",  "1,5",  "",    "inf", "nan", "0x1p3"};
    // Each run is `before`, the option, one value, then `after`: process -y --left --plot p.svg
    // --plot-ms 5 a.wav out.wav. Ranges differ by option: 0 is refused for --plot-ms but good for
    // --plot-start-ms, and -j refuses 2.5 although it is a plain decimal.
    const Option options[] = {
        {"--max-lag-ms", {"detect"}, {"a.wav"}, {"0.1", "2.5", "10.", "1000"}, {"0", "0.05", "0.000000001", "1000.5"}},
        {"--max-lag-ms", {"process", "--auto"}, {"a.wav", "out.wav"}, {"0.1", "7"}, {"0", "0.000000001"}},
        {"--plot-ms",
         {"process", "-y", "--left", "--plot", "p.svg"},
         {"a.wav", "out.wav"},
         {"0.1", "5"},
         {"0", "0.01"}},
        {"--plot-start-ms", {"process", "-y", "--left", "--plot", "p.svg"}, {"a.wav", "out.wav"}, {"0", "1.5"}, {}},
        {"-j", {"detect"}, {"a.wav", "b.wav"}, {"1", "16"}, {"0", "2.5", "1025", "99999999999999999999"}},
    };
    for (const Option& option : options) {
        // A copy, because the table is const. --plot-start-ms lists no bad values of its own, so
        // its refusals are tested by the junk alone.
        std::vector<std::string> bad = option.bad;
        bad.insert(bad.end(), junk.begin(), junk.end());
        for (const bool good : {true, false}) {
            for (const std::string& value : good ? option.good : bad) {
                std::vector<std::string> args = option.before;
                args.push_back(option.name);
                // The value is an argument of its own, so "" and "-5" reach the host as separate
                // words after the option.
                args.push_back(value);
                args.insert(args.end(), option.after.begin(), option.after.end());
                const HostRun run = RunHost(folder.path(), args);
                const std::string what = std::string(option.name) + " " + value + " (" + option.before[0] + ")";
                if (good) {
                    // Status 2 is the one the refused values must give. A good value only has to
                    // avoid it; the run may still end with another status for reasons that have
                    // nothing to do with the number.
                    EXPECT_NE(run.exitCode, 2) << what << "\n" << run.err;
                } else {
                    EXPECT_EQ(run.exitCode, 2) << what;
                    EXPECT_TRUE(Contains(run.err, std::string(option.name) + " needs a number of ")) << what << "\n"
                                                                                                     << run.err;
                }
            }
        }
    }
    // The lag window belongs to the analysis: plain process takes none.
    const HostRun run = RunHost(folder.path(), {"process", "--left", "--max-lag-ms", "5", "a.wav", "c.wav"});
    // detect takes 5 as a lag within its range, so this refusal is about the command and not the
    // number. It also has to come before any output is made.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "--max-lag-ms goes with detect and process --auto")) << run.err;
    EXPECT_FALSE(FileExists(folder / "c.wav"));
}

// --quiet prints errors only: a run that went well prints nothing at all, batch tables,
// reports and warnings included.
TEST(HostConventions, QuietPrintsErrorsOnly) {
    ScratchFolder folder;
    for (const char* name : {"a.wav", "b.wav"})
        WriteTestAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2000);
    WriteTestAudio(folder / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    const std::string bytes = ReadText(folder / "cut.wav");
    // A stereo frame of 16-bit audio is 4 bytes, so losing 3 leaves the header promising more than
    // the file holds. The --allow-truncated cases need such a file.
    WriteText(folder / "cut.wav", bytes.substr(0, bytes.size() - 3));
    WriteText(folder / "tree.xml", "<Presets><A/></Presets>\n");
    // The cases share one folder and run in order, so later ones see what earlier ones left: a.wav
    // and b.wav have been processed in place by the time detect reads them. Each batch that writes
    // to a folder has one of its own.
    const struct {
        std::vector<std::string> args;
        const char* error;  // what stderr says, or nothing
    } cases[] = {
        {{"process", "-q", "--left", "--output-dir", "out", "a.wav", "b.wav"}, nullptr},
        {{"process", "-q", "--left", "--in-place", "a.wav", "b.wav"}, nullptr},
        {{"process", "-q", "--auto", "a.wav", "auto.wav"}, nullptr},
        {{"process", "-q", "--left", "--output-dir", "out2", "a.wav", "missing.wav"}, "missing.wav: cannot open"},
        {{"process", "-q", "--allow-truncated", "--left", "--output-dir", "out3", "cut.wav"}, nullptr},
        {{"process", "-q", "--allow-truncated", "--left", "cut.wav", "cut-flipped.wav"}, nullptr},
        {{"detect", "-q", "a.wav"}, nullptr},
        {{"detect", "-q", "--plot", "d.svg", "a.wav", "b.wav"}, nullptr},
        {{"preset", "save", "-q", "--left", "--tree", "tree.xml", "--element", "Presets/A"}, nullptr},
        {{"demo", "-q", "--dir", "demo"}, nullptr},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(folder.path(), c.args);
        const std::string what = c.args[0] + " " + c.args.back();
        // Status 2 would mean that the case's own command line was refused, and its silence on
        // stdout would then prove nothing. Other failures are allowed, as missing.wav needs.
        EXPECT_NE(run.exitCode, 2) << what << "\n" << run.err;
        EXPECT_EQ(run.out, "") << what;
        // A demo that ends with 1 is the one case whose stderr goes unchecked; a demo that ends
        // with 0 must be as silent as the rest.
        if (c.error) {
            EXPECT_TRUE(Contains(run.err, c.error)) << what << "\n" << run.err;
        } else if (run.exitCode != 1 || c.args[0] != "demo") {
            // (The demo fails, saying so on stderr, when the library's profile store keeps nothing.)
            EXPECT_EQ(run.err, "") << what;
        }
    }
}

// The batch table fits 100 columns: a long name loses its middle, a long verdict its end.
TEST(HostConventions, TheBatchTableFitsAHundredColumns) {
    ScratchFolder folder;
    const std::string deep = "sessions-of-the-long-winter-tour/second-night-at-the-old-harbour-hall";
    // mkdir makes one level at a time, so the parent comes first.
    ASSERT_EQ(mkdir((folder / "sessions-of-the-long-winter-tour").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / deep).c_str(), 0755), 0);
    // The folders take 69 columns and the rest 46, so the name alone is 115 columns wide and
    // cannot fit uncut. The "ü" makes it 116 bytes, which tells a count of bytes from one of
    // columns.
    const std::string longName = deep + "/überhang-drum-overheads-take-twelve-final.wav";
    WriteTestAudio(folder / longName, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    WriteTestAudio(folder / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
    WriteText(folder / "broken.wav", "RIFF, but not really: the cause of this failure is a long message\n");
    const HostRun run =
        RunHost(folder.path(), {"process", "--left", "--output-dir", "out", longName, "short.wav", "broken.wav"});
    // broken.wav alone is meant to fail: the batch ends with 1, yet the rows of the other files
    // must still be printed.
    ASSERT_EQ(run.exitCode, 1) << run.err;
    // Set once the long name's row is seen; without it the loop would pass if that row were
    // missing.
    bool cut = false;
    for (const std::string& line : LinesOf(run.out)) {
        EXPECT_LE(Columns(line), 100u) << line;
        // rfind with position 0 looks only at the start of the line. The row must keep the name's
        // beginning, show the dots, and keep its end right before the verdict column.
        if (line.rfind("sessions-of-the", 0) == 0) {
            cut = true;
            EXPECT_TRUE(Contains(line, "...")) << line;
            EXPECT_TRUE(Contains(line, "-final.wav  left")) << line;
        }
    }
    EXPECT_TRUE(cut) << run.out;
    EXPECT_TRUE(Contains(run.out, "short.wav ")) << run.out;
}

// Whether `process` sleeps in an open() (of a FIFO that waits for its other end).
bool BlockedInOpen(int process) {
    // While a process is blocked in a system call, the first word of this file is the call's
    // number; for a running process it is "running", which matches no number.
    std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall"),
        stat("/proc/" + std::to_string(process) + "/stat");
    std::string number, fields;
    syscall >> number;
    std::getline(stat, fields);
    // The second field is the program's name in parentheses and may itself hold spaces or ")", so
    // the state is sought after the last one. In "123 (name) S 1" the three characters from there
    // are ") S", an interruptible sleep. When the process is gone the line is empty, and the npos
    // test keeps compare from throwing.
    const std::size_t state = fields.rfind(')');
    return state != std::string::npos && fields.compare(state, 3, ") S") == 0 && number == std::to_string(SYS_openat);
}

bool Exited(int process) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped, so FinishHost can still collect its status. With
    // WNOHANG, waitid also returns 0 while the child runs; only si_pid tells the two apart.
    return waitid(P_PID, id_t(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == process;
}

// Ctrl-C while an open waits for a FIFO's other end is an interruption like any other: 130,
// and the folder as it was.
TEST(HostConventions, CtrlCWhileOpeningAFifoExits130) {
    // `otherEnd` is the opposite of what the host does with the FIFO: the first three cases read
    // it, so the test would open it for writing; the last writes it.
    const struct {
        std::vector<std::string> args;
        int otherEnd;  // how to open the FIFO's other end, should the host wait on
    } cases[] = {
        {{"process", "--left", "fifo.wav", "out.wav"}, O_WRONLY},
        {{"detect", "fifo.wav"}, O_WRONLY},
        {{"process", "--left", "--output-dir", "out", "fifo.wav"}, O_WRONLY},
        {{"process", "--left", "in.wav", "fifo.wav"}, O_RDONLY},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000);
        ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
        // Taken before the host starts, to be compared with the folder after the interruption.
        const std::vector<std::string> before = folder.Names();
        const int host = StartHost(folder.path(), c.args);
        bool blocked = false;
        // Waits about 5 seconds or a little more, and ends early if the host exits by itself.
        for (int i = 0; i < 500 && !blocked && !Exited(host); ++i) {
            // Twice in a row, so that a passing open of a regular file does not count.
            blocked = BlockedInOpen(host) && (usleep(20000), BlockedInOpen(host));
            if (!blocked) usleep(10000);
        }
        EXPECT_TRUE(blocked) << c.args.back();
        // Exited never reaps, so even a host that has already ended still holds its process
        // number, and the signal cannot reach another process.
        kill(host, SIGINT);
        for (int i = 0; i < 300 && !Exited(host); ++i) usleep(10000);
        if (!Exited(host)) {
            ADD_FAILURE() << c.args.back() << ": still waiting after Ctrl-C";
            // Opening the other end releases the host's open, so that FinishHost does not hang
            // after the failure is recorded. O_NONBLOCK keeps the test itself from blocking here.
            close(open((folder / "fifo.wav").c_str(), c.otherEnd | O_NONBLOCK));
        }
        const HostRun run = FinishHost(host, folder.path());
        // 130 is 128 plus SIGINT's number, 2.
        EXPECT_EQ(run.exitCode, 130) << c.args.back() << "\n" << run.err;
        // A batch makes its output folder first; nothing is in it.
        std::vector<std::string> names = folder.Names();
        if (FileExists(folder / "out")) {
            EXPECT_EQ(ScratchFolder::NamesOf(folder / "out"), std::vector<std::string>{});
            // `before` was listed when there was no "out", so the name has to go before the
            // comparison.
            names.erase(std::find(names.begin(), names.end(), "out"));
        }
        EXPECT_EQ(names, before);
    }
}

// Beyond stereo the channels are "channel 1", "channel 2", ...: never "channel 1 channel".
TEST(HostConventions, ChannelsBeyondStereoAreNamedOnce) {
    ScratchFolder folder;
    WriteTestAudio(folder / "ref.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 4800);
    // A byte-for-byte copy of the reference, so the two files agree in channels, rate and length.
    WriteText(folder / "take.wav", ReadText(folder / "ref.wav"));
    const HostRun run = RunHost(folder.path(), {"detect", "--reference", "ref.wav", "take.wav"});
    EXPECT_TRUE(Contains(run.out, "channel 1 against")) << run.out << run.err;
    // Looks at stderr as well, so the doubled word cannot hide in a warning.
    EXPECT_FALSE(Contains(run.out + run.err, "channel 1 channel")) << run.out;
}

}  // namespace
}  // namespace polflip::test
