// Replacing a file is never the moment its audio is lost. Killed at any instant (SIGKILL, two
// Ctrl-C), stopped by a full disk, or racing another program that replaces IN, an --in-place run
// leaves IN whole, the original or the flipped audio, or a complete copy under the name that the
// next run reports; no later run removes that copy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <random>

#include "host_run.h"
#include "test_audio.h"

namespace polflip::test {
namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

struct Mode {
    const char* name;
    bool twoNames;   // in.wav has a second name, other.wav
    bool keepLinks;  // --keep-links
};

const Mode kModes[] = {
    {"one_name", false, false},
    {"two_names", true, false},
    {"two_names_keep_links", true, true},
};

std::vector<std::string> InPlace(const Mode& mode, const std::string& file = "in.wav") {
    std::vector<std::string> args{"process", "--in-place", "--left", file};
    if (mode.keepLinks) args.insert(args.begin() + 1, "--keep-links");
    return args;
}

std::vector<std::string> NamesStarting(const ScratchFolder& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& name : folder.Names())
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

void Age(const std::string& path, int seconds) {
    const timeval past[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimes(path.c_str(), past);
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The original audio and its flipped form, byte for byte, as the host writes it in place.
struct Contents {
    std::string original;
    std::string flipped;
};

Contents MakeContents(int frames) {
    ScratchFolder scratch;
    WriteTestAudio(scratch / "in.wav", kFloatWav, 2, frames);
    Contents contents{ReadText(scratch / "in.wav"), ""};
    const HostRun run = RunHost(scratch.path(), {"process", "--in-place", "--left", "in.wav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    contents.flipped = ReadText(scratch / "in.wav");
    EXPECT_NE(contents.flipped, contents.original);
    return contents;
}

void Prepare(const ScratchFolder& folder, const Mode& mode, const std::string& bytes) {
    WriteText(folder / "in.wav", bytes);
    if (mode.twoNames) {
        ASSERT_EQ(link((folder / "in.wav").c_str(), (folder / "other.wav").c_str()), 0);
    }
}

// After a run that was stopped: IN is whole, or a journal holds the flipped audio whole, and
// the next runs report it, leave it through the stale-file cleanup, and --resume finishes it.
void ExpectNothingLost(const ScratchFolder& folder, const Mode& mode, const Contents& contents) {
    const std::vector<std::string> journals = NamesStarting(folder, ".polflip-journal-");
    const std::string in = ReadText(folder / "in.wav");
    if (mode.twoNames && !mode.keepLinks) {
        EXPECT_TRUE(ReadText(folder / "other.wav") == contents.original) << "the other name keeps the old file";
    }
    if (mode.keepLinks) {
        EXPECT_EQ(InodeOf(folder / "other.wav"), InodeOf(folder / "in.wav")) << "--keep-links keeps one file";
    }
    if (journals.empty()) {
        EXPECT_TRUE(in == contents.original || in == contents.flipped) << "in.wav is neither whole audio";
        return;
    }
    ASSERT_EQ(journals.size(), 1u);
    ASSERT_TRUE(mode.keepLinks) << "only --keep-links keeps a journal";
    const std::string journal = journals[0];
    EXPECT_TRUE(ReadText(folder / journal) == contents.flipped) << "the journal holds the whole flipped audio";
    // The next run on the file names the journal and touches nothing.
    const HostRun next = RunHost(folder.path(), InPlace(mode));
    EXPECT_EQ(next.exitCode, 1);
    EXPECT_TRUE(Contains(next.err, "in.wav: a copy-back into it was interrupted")) << next.err;
    EXPECT_TRUE(Contains(next.err, journal)) << next.err;
    EXPECT_TRUE(Contains(next.err, "--resume in.wav")) << next.err;
    // However old, the journal outlives the cleanup of stale temporaries.
    Age(folder / journal, 7 * 24 * 3600);
    WriteText(folder / "x.wav", contents.original);
    EXPECT_EQ(RunHost(folder.path(), {"process", "--left", "x.wav", "y.wav"}).exitCode, 0);
    EXPECT_TRUE(FileExists(folder / journal)) << "a later run removed the only complete copy";
    const HostRun resumed = RunHost(folder.path(), {"process", "--resume", "in.wav"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
    EXPECT_TRUE(ReadText(folder / "other.wav") == contents.flipped);
    EXPECT_FALSE(FileExists(folder / journal));
}

// The wall-clock time of one whole run, to spread the stops over it.
double RunSeconds(const Mode& mode, const Contents& contents) {
    ScratchFolder folder;
    Prepare(folder, mode, contents.original);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunHost(folder.path(), InPlace(mode)).exitCode, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Stopped : public testing::TestWithParam<Mode> {
protected:
    static void SetUpTestSuite() { contents_ = new Contents(MakeContents(1 << 20)); }
    static void TearDownTestSuite() {
        delete contents_;
        contents_ = nullptr;
    }
    // Runs the host 20 times, each stopped by `stop` at a random instant of its run.
    void StopAtRandom(const std::function<void(pid_t, std::mt19937&, double)>& stop) {
        const Mode& mode = GetParam();
        const double seconds = RunSeconds(mode, *contents_);
        const unsigned seed = std::random_device{}();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        for (int i = 0; i < 20; ++i) {
            ScratchFolder folder;
            Prepare(folder, mode, contents_->original);
            const pid_t host = StartHost(folder.path(), InPlace(mode));
            ASSERT_GT(host, 0);
            stop(host, random, seconds);
            FinishHost(host, folder.path());
            ExpectNothingLost(folder, mode, *contents_);
        }
    }
    static Contents* contents_;
};

Contents* Stopped::contents_ = nullptr;

void SleepUpTo(std::mt19937& random, double seconds) {
    usleep(useconds_t(std::uniform_real_distribution<double>(0, seconds * 1e6)(random)));
}

TEST_P(Stopped, KilledAtRandomMomentsLosesNothing) {
    StopAtRandom([](pid_t host, std::mt19937& random, double seconds) {
        SleepUpTo(random, seconds * 1.2);
        kill(host, SIGKILL);
    });
}

// The first Ctrl-C asks for a stop at the next safe point; the second stops at once.
TEST_P(Stopped, TwoCtrlCAtRandomMomentsLoseNothing) {
    StopAtRandom([](pid_t host, std::mt19937& random, double seconds) {
        SleepUpTo(random, seconds * 1.2);
        kill(host, SIGINT);
        SleepUpTo(random, seconds * 0.3);
        kill(host, SIGINT);
    });
}

// A full disk: a small file system of its own that holds IN and less than a second copy. The
// run fails with the cause, and IN, its other names and the folder are as they were.
TEST_P(Stopped, AFullDiskLeavesEverythingAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const Mode& mode = GetParam();
    ScratchFolder disk;
    const std::size_t size = contents_->original.size();
    const std::string options = "size=" + std::to_string(size + size / 2);
    if (mount("tmpfs", disk.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    Prepare(disk, mode, contents_->original);
    const std::vector<std::string> names = disk.Names();
    const HostRun run = RunHost(disk.path(), InPlace(mode));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
    EXPECT_TRUE(ReadText(disk / "in.wav") == contents_->original);
    if (mode.twoNames) {
        EXPECT_TRUE(ReadText(disk / "other.wav") == contents_->original);
    }
    EXPECT_EQ(disk.Names(), names) << "no temporary and no journal left";
    umount(disk.path().c_str());
}

INSTANTIATE_TEST_SUITE_P(Host, Stopped, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// An interrupted copy-back, as a killed --keep-links run leaves it: in.wav half written, the
// journal whole. Every run that would read or replace the file refuses and names the journal;
// --resume finishes the copy-back and then has nothing left to do.
TEST(InterruptedCopyBack, IsNamedByEveryRunOnTheFileAndFinishedByResume) {
    const Contents contents = MakeContents(3000);
    ScratchFolder folder;
    Prepare(folder, kModes[2], contents.original);
    const std::string journal = ".polflip-journal-" + std::to_string(InodeOf(folder / "in.wav"));
    WriteText(folder / journal, contents.flipped);
    WriteText(folder / "in.wav", contents.flipped.substr(0, contents.flipped.size() / 2) +
                                     contents.original.substr(contents.original.size() / 2));
    const std::string half = ReadText(folder / "in.wav");
    WriteText(folder / "x.wav", contents.original);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"process", "--in-place", "--left", "in.wav"},
          std::vector<std::string>{"process", "--in-place", "--keep-links", "--left", "other.wav"},
          std::vector<std::string>{"process", "--left", "in.wav", "out.wav"},
          std::vector<std::string>{"process", "-y", "--left", "x.wav", "in.wav"},
          std::vector<std::string>{"process", "--in-place", "--left", "x.wav", "in.wav"}}) {
        const HostRun run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, 1) << args.back();
        EXPECT_TRUE(Contains(run.err, "a copy-back into it was interrupted")) << run.err;
        EXPECT_TRUE(Contains(run.err, journal)) << run.err;
        EXPECT_TRUE(ReadText(folder / "in.wav") == half);
        EXPECT_TRUE(ReadText(folder / journal) == contents.flipped);
    }
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    const HostRun resumed = RunHost(folder.path(), {"process", "--resume", "other.wav"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(Contains(resumed.out, "other.wav: copy-back finished")) << resumed.out;
    EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
    EXPECT_FALSE(FileExists(folder / journal));
    const HostRun again = RunHost(folder.path(), {"process", "--resume", "in.wav"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.err, "in.wav: no interrupted copy-back to finish")) << again.err;
}

// Another program changes IN while it is flipped in place: nothing is replaced, and the flip of
// what was read stays under the name the error gives.
TEST(InputChanged, DuringAnInPlaceRunNothingIsReplaced) {
    const Contents contents = MakeContents(1 << 21);
    const std::string newer = "a newer file that another program put there";
    for (const bool byRename : {true, false}) {
        SCOPED_TRACE(byRename ? "replaced by rename" : "written in place");
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            ScratchFolder folder;
            WriteText(folder / "in.wav", contents.original);
            const pid_t host = StartHost(folder.path(), {"process", "--in-place", "--left", "in.wav"});
            // Stopped while it streams: its temporary file holds some of the output and not all of
            // it, so in.wav is open and its check before the commit is still to come.
            const auto exited = [host] {
                siginfo_t info{};
                return waitid(P_PID, id_t(host), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
            };
            const auto streaming = [&] {
                const std::vector<std::string> temporary = NamesStarting(folder, ".in.wav.polflip-");
                struct stat info {};
                return temporary.size() == 1 && stat((folder / temporary[0]).c_str(), &info) == 0 &&
                       info.st_size > (off_t{1} << 16) && std::size_t(info.st_size) < contents.flipped.size();
            };
            while (!streaming() && !exited()) {
            }
            kill(host, SIGSTOP);
            if (!streaming()) {
                kill(host, SIGCONT);
                FinishHost(host, folder.path());
                continue;  // stopped too late; try again
            }
            if (byRename) {
                WriteText(folder / "new.wav", newer);
                rename((folder / "new.wav").c_str(), (folder / "in.wav").c_str());
            } else {
                FILE* file = std::fopen((folder / "in.wav").c_str(), "r+");
                std::fseek(file, 0, SEEK_END);
                std::fputs(newer.c_str(), file);
                std::fclose(file);
            }
            kill(host, SIGCONT);
            const HostRun run = FinishHost(host, folder.path());
            caught = true;
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(Contains(run.err, "in.wav: changed while it was read")) << run.err;
            EXPECT_TRUE(Contains(run.err, "in.wav not replaced; the flipped audio of what was read is in ./.in.wav.polflip-kept"))
                << run.err;
            const std::string in = ReadText(folder / "in.wav");
            EXPECT_TRUE(in == (byRename ? newer : contents.original + newer)) << "in.wav is what the other program left";
            if (byRename) {
                EXPECT_TRUE(ReadText(folder / ".in.wav.polflip-kept") == contents.flipped);
            }
            EXPECT_EQ(folder.Names(), (std::vector<std::string>{".in.wav.polflip-kept", "in.wav"}));
        }
        if (!caught) GTEST_SKIP() << "the host was past its stream each time it could be stopped";
    }
}

}  // namespace
}  // namespace polflip::test
