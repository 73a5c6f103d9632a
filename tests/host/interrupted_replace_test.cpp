// Replacing a file is never the moment its audio is lost. Killed at any instant (SIGKILL, two
// Ctrl-C), stopped by a full disk, or racing another program that replaces IN, an --in-place run
// leaves IN whole, the original or the flipped audio, or a complete copy under the name that the
// next run reports; no later run removes that copy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// The journal that the copy-back mark on the file's inode names (read with getxattr, as any
// program sees it); empty when the file has none.
std::string MarkedJournal(const std::string& path) {
    char value[8192];
    const ssize_t size = getxattr(path.c_str(), "user.polflip.copy-back", value, sizeof value);
    if (size <= 0) return "";
    const std::string text(value, std::size_t(size));
    return text.substr(std::min(text.find('/'), text.size()));
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool Exited(pid_t host) {
    siginfo_t info{};
    return waitid(P_PID, id_t(host), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Polls, for at most `seconds`, until `done` holds; whether it did.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(1000);
    }
    return true;
}

// The size of the one temporary output named `prefix` and six random characters; -1 while there
// is none.
off_t TemporarySize(const ScratchFolder& folder, const std::string& prefix) {
    for (const std::string& name : folder.Names())
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) return SizeOf(folder / name);
    return -1;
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

// After a run that was stopped: IN is whole, or it is marked for a copy-back and the journal the
// mark names holds the flipped audio whole; then the next runs report it, leave it through the
// stale-file cleanup, and --resume finishes it. A journal without a mark was kept before its
// copy-back began or after it ended, and IN is whole.
void ExpectNothingLost(const ScratchFolder& folder, const Mode& mode, const Contents& contents) {
    const std::vector<std::string> journals = NamesStarting(folder, ".polflip-journal-");
    const std::string in = ReadText(folder / "in.wav");
    if (mode.twoNames && !mode.keepLinks) {
        EXPECT_TRUE(ReadText(folder / "other.wav") == contents.original) << "the other name keeps the old file";
    }
    if (mode.keepLinks) {
        EXPECT_EQ(InodeOf(folder / "other.wav"), InodeOf(folder / "in.wav")) << "--keep-links keeps one file";
    }
    for (const std::string& journal : journals) {
        ASSERT_TRUE(mode.keepLinks) << "only --keep-links keeps a journal";
        EXPECT_TRUE(StartsWith(ReadText(folder / journal), contents.flipped))
            << "a journal holds the whole flipped audio";
    }
    const std::string marked = MarkedJournal(folder / "in.wav");
    if (marked.empty()) {
        EXPECT_TRUE(in == contents.original || in == contents.flipped) << "in.wav is neither whole audio";
        return;
    }
    const std::string journal = BaseName(marked);
    ASSERT_TRUE(FileExists(folder / journal)) << marked;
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
    EXPECT_EQ(MarkedJournal(folder / "in.wav"), "");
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
    // Runs the host 20 times, each stopped by `stop` at a random instant of its run; `alsoCheck`
    // looks at each run and its folder before the common checks.
    void StopAtRandom(const std::function<void(pid_t, std::mt19937&, double)>& stop,
                      const std::function<void(const HostRun&, const ScratchFolder&)>& alsoCheck = {}) {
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
            const HostRun run = FinishHost(host, folder.path());
            if (alsoCheck) alsoCheck(run, folder);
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

// The first Ctrl-C asks for a stop at the next safe point; the second stops at once, unless the
// output has begun to replace IN. Status 130 means IN is as it was; once replaced, the run
// ends with 0.
TEST_P(Stopped, TwoCtrlCAtRandomMomentsLoseNothing) {
    StopAtRandom(
        [](pid_t host, std::mt19937& random, double seconds) {
            SleepUpTo(random, seconds * 1.2);
            kill(host, SIGINT);
            SleepUpTo(random, seconds * 0.3);
            kill(host, SIGINT);
        },
        [this](const HostRun& run, const ScratchFolder& folder) {
            const std::string in = ReadText(folder / "in.wav");
            if (run.exitCode == 130) {
                EXPECT_TRUE(in == contents_->original) << "exit 130, and in.wav was replaced: " << run.err;
                EXPECT_EQ(MarkedJournal(folder / "in.wav"), "");
            } else {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_TRUE(in == contents_->flipped);
            }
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

// Kills a --keep-links --in-place run on in.wav (with other.wav beside it and sub/twin.wav in
// another folder) while it copies back, as a crash stops it: in.wav marked and half written,
// the journal whole. Returns the journal's name; empty when every run finished first.
std::string InterruptCopyBack(const ScratchFolder& folder, const Contents& contents) {
    mkdir((folder / "sub").c_str(), 0700);
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (const std::string& name : NamesStarting(folder, ".polflip-journal-")) unlink((folder / name).c_str());
        for (const char* name : {"in.wav", "other.wav", "sub/twin.wav"}) unlink((folder / name).c_str());
        Prepare(folder, kModes[2], contents.original);
        link((folder / "in.wav").c_str(), (folder / "sub/twin.wav").c_str());
        struct stat before {};
        stat((folder / "in.wav").c_str(), &before);
        // Copying back: the file is marked, or a journal is there and the file has been written.
        const auto copying = [&] {
            struct stat now {};
            return !MarkedJournal(folder / "in.wav").empty() ||
                   (!NamesStarting(folder, ".polflip-journal-").empty() &&
                    stat((folder / "in.wav").c_str(), &now) == 0 &&
                    (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec));
        };
        const pid_t host = StartHost(folder.path(), InPlace(kModes[2]));
        while (!copying() && !Exited(host)) {
        }
        kill(host, SIGKILL);
        FinishHost(host, folder.path());
        if (const std::string marked = MarkedJournal(folder / "in.wav"); !marked.empty()) return BaseName(marked);
        const std::string in = ReadText(folder / "in.wav");
        const std::vector<std::string> journals = NamesStarting(folder, ".polflip-journal-");
        if (journals.size() == 1 && in != contents.original && in != contents.flipped) return journals[0];
    }
    return "";
}

// Every run that would read or replace the file, by any of its names, in any folder, refuses
// and names the journal; --resume by any name finishes the copy-back, then has nothing to do.
TEST(InterruptedCopyBack, IsNamedByEveryRunOnTheFileAndFinishedByResume) {
    const Contents contents = MakeContents(1 << 20);
    ScratchFolder folder;
    const std::string journal = InterruptCopyBack(folder, contents);
    if (journal.empty()) GTEST_SKIP() << "every run finished its copy-back before it could be stopped";
    const std::string half = ReadText(folder / "in.wav");
    WriteText(folder / "x.wav", contents.original);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"process", "--in-place", "--left", "in.wav"},
          std::vector<std::string>{"process", "--in-place", "--keep-links", "--left", "other.wav"},
          std::vector<std::string>{"process", "--left", "in.wav", "out.wav"},
          std::vector<std::string>{"process", "-y", "--left", "x.wav", "in.wav"},
          std::vector<std::string>{"process", "--in-place", "--left", "x.wav", "in.wav"},
          std::vector<std::string>{"process", "--in-place", "--left", "sub/twin.wav"},
          std::vector<std::string>{"process", "--left", "sub/twin.wav", "out.wav"},
          std::vector<std::string>{"detect", "sub/twin.wav"}}) {
        const HostRun run = RunHost(folder.path(), args);
        EXPECT_EQ(run.exitCode, 1) << args.back();
        EXPECT_TRUE(Contains(run.err, "a copy-back into it was interrupted")) << run.err;
        EXPECT_TRUE(Contains(run.err, journal)) << run.err;
        EXPECT_TRUE(ReadText(folder / "in.wav") == half);
        EXPECT_TRUE(StartsWith(ReadText(folder / journal), contents.flipped));
    }
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    const HostRun resumed = RunHost(folder.path(), {"process", "--resume", "sub/twin.wav"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(Contains(resumed.out, "sub/twin.wav: copy-back finished")) << resumed.out;
    EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
    EXPECT_FALSE(FileExists(folder / journal));
    EXPECT_EQ(MarkedJournal(folder / "in.wav"), "");
    const HostRun again = RunHost(folder.path(), {"process", "--resume", "in.wav"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.err, "in.wav: no interrupted copy-back to finish")) << again.err;
}

// A journal is checked in full, opened without following links, before a byte of it is copied
// back; one that is not what the mark and its header say is refused with the reason, and the
// file and the journal stay as they are.
TEST(InterruptedCopyBack, ResumeRefusesAJournalThatDoesNotProveItself) {
    const Contents contents = MakeContents(1 << 20);
    ScratchFolder folder;
    const std::string journal = InterruptCopyBack(folder, contents);
    if (journal.empty()) GTEST_SKIP() << "every run finished its copy-back before it could be stopped";
    const std::string half = ReadText(folder / "in.wav");
    const std::string path = folder / journal;
    const std::string kept = ReadText(path);
    const auto replaceBy = [&](const std::string& bytes) { WriteText(path, bytes); };
    const auto linkTo = [&](const char* target) {
        unlink(path.c_str());
        ASSERT_EQ(symlink(target, path.c_str()), 0);
    };
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    } cases[] = {
        {"cut to 1000 bytes", [&] { replaceBy(kept.substr(0, 1000)); }, "is cut short or damaged"},
        {"its last byte cut", [&] { replaceBy(kept.substr(0, kept.size() - 1)); }, "is cut short or damaged"},
        {"a byte of the audio changed",
         [&] {
             std::string bytes = kept;
             bytes[bytes.size() / 2] ^= 1;
             replaceBy(bytes);
         },
         "the checksum differs"},
        {"the audio cut short under a whole header",
         [&] { replaceBy(kept.substr(0, kept.size() / 2) + kept.substr(kept.size() - 128)); }, "its header gives"},
        {"a symbolic link to /etc/hostname", [&] { linkTo("/etc/hostname"); }, "is a symbolic link"},
        {"a symbolic link to /dev/zero", [&] { linkTo("/dev/zero"); }, "is a symbolic link"},
        {"a FIFO",
         [&] {
             unlink(path.c_str());
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"missing", [&] { unlink(path.c_str()); }, "is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const HostRun run = RunHost(folder.path(), {"process", "--resume", "in.wav"});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(Contains(run.err, "in.wav: the copy-back journal " + path)) << run.err;
        EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
        EXPECT_TRUE(Contains(run.err, "nothing copied")) << run.err;
        EXPECT_TRUE(ReadText(folder / "in.wav") == half);
        EXPECT_EQ(MarkedJournal(folder / "in.wav"), folder.path() + "/" + journal);
        unlink(path.c_str());
        WriteText(path, kept);
    }
    const HostRun resumed = RunHost(folder.path(), {"process", "--resume", "in.wav"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
}

// The file is deleted while its copy-back is pending, and a new file takes its inode's number:
// the new file has no mark, so no journal goes into it, whatever its name says.
TEST(InterruptedCopyBack, AFileThatReusesTheInodeGetsNoJournal) {
    const Contents contents = MakeContents(1 << 20);
    ScratchFolder folder;
    const std::string journal = InterruptCopyBack(folder, contents);
    if (journal.empty()) GTEST_SKIP() << "every run finished its copy-back before it could be stopped";
    for (const char* name : {"in.wav", "other.wav", "sub/twin.wav"}) unlink((folder / name).c_str());
    const std::string unrelated = "an unrelated recording\n";
    WriteText(folder / "new.wav", unrelated);
    // Named as the journal of the new file's inode would be.
    const std::string reused = ".polflip-journal-" + std::to_string(InodeOf(folder / "new.wav"));
    ASSERT_EQ(rename((folder / journal).c_str(), (folder / reused).c_str()), 0);
    const HostRun resumed = RunHost(folder.path(), {"process", "--resume", "new.wav"});
    EXPECT_EQ(resumed.exitCode, 1);
    EXPECT_TRUE(Contains(resumed.err, "new.wav: no interrupted copy-back to finish")) << resumed.err;
    EXPECT_EQ(ReadText(folder / "new.wav"), unrelated);
    EXPECT_TRUE(StartsWith(ReadText(folder / reused), contents.flipped)) << "the journal stays";
    WriteText(folder / "new.wav", contents.original);
    EXPECT_EQ(RunHost(folder.path(), {"process", "--in-place", "--left", "new.wav"}).exitCode, 0);
    EXPECT_TRUE(ReadText(folder / "new.wav") == contents.flipped);
}

// Without extended attributes there is nowhere to mark a copy-back that every name sees:
// --keep-links on a file with other names is refused before anything is read.
TEST(KeepLinks, IsRefusedWhereTheFileSystemKeepsNoExtendedAttributes) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const Contents contents = MakeContents(3000);
    ScratchFolder disk;
    if (mount("ramfs", disk.path().c_str(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a ramfs here: " << std::strerror(errno);
    Prepare(disk, kModes[2], contents.original);
    const HostRun run = RunHost(disk.path(), InPlace(kModes[2]));
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_TRUE(Contains(run.err, "in.wav: its file system keeps no extended attributes")) << run.err;
    EXPECT_TRUE(ReadText(disk / "in.wav") == contents.original);
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"in.wav", "other.wav"}));
    // With one name there is nothing to copy back.
    unlink((disk / "other.wav").c_str());
    EXPECT_EQ(RunHost(disk.path(), InPlace(kModes[2])).exitCode, 0);
    EXPECT_TRUE(ReadText(disk / "in.wav") == contents.flipped);
    umount(disk.path().c_str());
}

// A run reading in.wav holds it shared; a --keep-links copy-back into it waits until the read
// is over, so the reader flips one whole file, never a mix of the old and the copied bytes.
TEST(KeepLinks, ACopyBackWaitsForTheRunsThatReadTheFile) {
    const Contents contents = MakeContents(1 << 21);
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        ScratchFolder folder;
        Prepare(folder, kModes[2], contents.original);
        const pid_t reader = StartHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
        const auto streaming = [&] {
            const off_t size = TemporarySize(folder, ".out.wav.polflip-");
            return size > (off_t{1} << 16) && std::size_t(size) < contents.flipped.size();
        };
        while (!streaming() && !Exited(reader)) {
        }
        kill(reader, SIGSTOP);
        if (!streaming()) {
            kill(reader, SIGCONT);
            FinishHost(reader, folder.path());
            continue;  // stopped too late; try again
        }
        caught = true;
        const pid_t writer = StartHost(folder.path(), InPlace(kModes[2]));
        // The writer streams its whole output, then waits for the reader.
        WaitUntil([&] { return TemporarySize(folder, ".in.wav.polflip-") >= off_t(contents.flipped.size()); }, 30);
        usleep(300000);
        EXPECT_TRUE(ReadText(folder / "in.wav") == contents.original) << "the copy-back began while the file was read";
        kill(reader, SIGCONT);
        const HostRun read = FinishHost(reader, folder.path());
        const HostRun wrote = FinishHost(writer, folder.path());
        EXPECT_EQ(wrote.exitCode, 0) << wrote.err;
        EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
        EXPECT_TRUE(ReadText(folder / "other.wav") == contents.flipped);
        // The reader's flip is of the original: in out.wav, or kept when it found in.wav
        // replaced after its read.
        const std::string result =
            read.exitCode == 0 ? ReadText(folder / "out.wav") : ReadText(folder / ".out.wav.polflip-kept");
        EXPECT_TRUE(result == contents.flipped) << read.err;
    }
    if (!caught) GTEST_SKIP() << "the reader was past its stream each time it could be stopped";
}

// Ctrl-C while a run waits for another that holds in.wav: it stops there, and in.wav is as it
// was. Held exclusively, the run waits before it reads; held shared, before its commit.
TEST(Signals, CtrlCWhileWaitingForTheLockLeavesInAsItWas) {
    const Contents contents = MakeContents(1 << 16);
    for (const int held : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(held == LOCK_EX ? "waiting to read" : "waiting to commit");
        ScratchFolder folder;
        WriteText(folder / "in.wav", contents.original);
        const int fd = open((folder / "in.wav").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(fd, held), 0);
        const pid_t host = StartHost(folder.path(), {"process", "--in-place", "--left", "in.wav"});
        const off_t waitsAt = held == LOCK_EX ? 0 : off_t(contents.flipped.size());
        EXPECT_TRUE(WaitUntil([&] { return TemporarySize(folder, ".in.wav.polflip-") >= waitsAt; }, 30));
        usleep(300000);
        kill(host, SIGINT);
        const bool stopped = WaitUntil([&] { return Exited(host); }, 5);
        close(fd);  // lets a run that did not stop go on, to fail below rather than hang
        const HostRun run = FinishHost(host, folder.path());
        EXPECT_TRUE(stopped) << "Ctrl-C did not end the wait";
        EXPECT_EQ(run.exitCode, 130) << run.err;
        EXPECT_TRUE(Contains(run.err, "in.wav: interrupted while waiting for another run to finish with it"))
            << run.err;
        EXPECT_TRUE(ReadText(folder / "in.wav") == contents.original);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.wav"}));
    }
}

// Ctrl-C, twice, at the commit point (in.wav renamed over, or marked for its copy-back): the
// run finishes, says that it was interrupted after in.wav was replaced, and exits 0.
TEST(Signals, CtrlCAfterTheCommitPointFinishesTheRun) {
    const Contents contents = MakeContents(1 << 20);
    for (const Mode& mode : {kModes[0], kModes[2]}) {
        SCOPED_TRACE(mode.name);
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            ScratchFolder folder;
            Prepare(folder, mode, contents.original);
            const ino_t before = InodeOf(folder / "in.wav");
            const pid_t host = StartHost(folder.path(), InPlace(mode));
            const auto committed = [&] {
                return mode.keepLinks ? !MarkedJournal(folder / "in.wav").empty()
                                      : InodeOf(folder / "in.wav") != before;
            };
            while (!committed() && !Exited(host)) {
            }
            kill(host, SIGSTOP);
            siginfo_t info{};
            waitid(P_PID, id_t(host), &info, WEXITED | WSTOPPED | WNOWAIT);
            if (info.si_code != CLD_STOPPED) {
                FinishHost(host, folder.path());
                continue;  // it had finished; try again
            }
            caught = true;
            kill(host, SIGINT);
            kill(host, SIGCONT);
            usleep(1000);
            kill(host, SIGINT);
            const HostRun run = FinishHost(host, folder.path());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(Contains(run.err, "interrupted after in.wav was replaced")) << run.err;
            EXPECT_TRUE(ReadText(folder / "in.wav") == contents.flipped);
            if (mode.twoNames) {
                EXPECT_TRUE(ReadText(folder / "other.wav") == (mode.keepLinks ? contents.flipped : contents.original));
            }
            EXPECT_EQ(NamesStarting(folder, ".polflip-journal-"), std::vector<std::string>{});
            EXPECT_EQ(MarkedJournal(folder / "in.wav"), "");
        }
        if (!caught) GTEST_SKIP() << "the host had finished each time it could be stopped";
    }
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
            EXPECT_TRUE(Contains(
                run.err, "in.wav not replaced; the flipped audio of what was read is in ./.in.wav.polflip-kept"))
                << run.err;
            const std::string in = ReadText(folder / "in.wav");
            EXPECT_TRUE(in == (byRename ? newer : contents.original + newer))
                << "in.wav is what the other program left";
            if (byRename) {
                EXPECT_TRUE(ReadText(folder / ".in.wav.polflip-kept") == contents.flipped);
            }
            EXPECT_EQ(folder.Names(), (std::vector<std::string>{".in.wav.polflip-kept", "in.wav"}));
        }
        if (!caught) GTEST_SKIP() << "the host was past its stream each time it could be stopped";
    }
}

// However many kept results are beside OUT already, a new one takes the next free name and
// none is discarded or overwritten.
TEST(InputChanged, AKeptResultTakesTheNextFreeName) {
    const Contents contents = MakeContents(1 << 21);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScratchFolder folder;
        WriteText(folder / "in.wav", contents.original);
        WriteText(folder / ".out.wav.polflip-kept", "");
        for (int n = 2; n <= 1000; ++n) WriteText(folder / (".out.wav.polflip-kept-" + std::to_string(n)), "");
        const pid_t host = StartHost(folder.path(), {"process", "--left", "in.wav", "out.wav"});
        const auto streaming = [&] {
            const off_t size = TemporarySize(folder, ".out.wav.polflip-");
            return size > (off_t{1} << 16) && std::size_t(size) < contents.flipped.size();
        };
        while (!streaming() && !Exited(host)) {
        }
        kill(host, SIGSTOP);
        if (!streaming()) {
            kill(host, SIGCONT);
            FinishHost(host, folder.path());
            continue;  // stopped too late; try again
        }
        FILE* file = std::fopen((folder / "in.wav").c_str(), "r+");
        std::fseek(file, 0, SEEK_END);
        std::fputs("more", file);
        std::fclose(file);
        kill(host, SIGCONT);
        const HostRun run = FinishHost(host, folder.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(run.err, "the flipped audio of what was read is in ./.out.wav.polflip-kept-1001"))
            << run.err;
        EXPECT_TRUE(ReadText(folder / ".out.wav.polflip-kept-1001") == contents.flipped);
        EXPECT_EQ(ReadText(folder / ".out.wav.polflip-kept-1000"), "");
        EXPECT_FALSE(FileExists(folder / "out.wav"));
        return;
    }
    GTEST_SKIP() << "the host was past its stream each time it could be stopped";
}

}  // namespace
}  // namespace polflip::test
