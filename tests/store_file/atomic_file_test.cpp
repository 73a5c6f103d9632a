// How the native stores and the host's outputs read and replace their files: whole regular
// files only, replaced by a flushed temporary file renamed over the old one. Every fault leaves
// the old file whole and nothing beside it; what a killed writer leaves is removed by a later
// write, and a complete copy that was kept never is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

namespace fs = std::filesystem;
using platform::FileResult;
using platform::FileSteps;
using platform::ReadStoreFile;
using platform::ReplaceStoreFile;

constexpr const char* kOriginal = "; kept\r\n[S]\r\nA=1\r\n\r\n[T]\nB = 2 \n";
const std::string kNew(5000, 'n');

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The disk fills up after `room` bytes.
class FullDisk : public FileSteps {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}
    long Write(int fd, const char* data, std::size_t size) override {
        if (room_ == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, room_);
        room_ -= n;
        return FileSteps::Write(fd, data, n);
    }

private:
    std::size_t room_;
};

class FailingFlush : public FileSteps {
public:
    int Flush(int) override {
        errno = EIO;
        return -1;
    }
};

class FailingRename : public FileSteps {
public:
    int Rename(const char*, const char*) override {
        errno = EROFS;
        return -1;
    }
};

// The process dies half way through writing the new content.
class KilledMidWrite : public FileSteps {
public:
    long Write(int fd, const char* data, std::size_t size) override {
        FileSteps::Write(fd, data, size / 2);
        ::kill(::getpid(), SIGKILL);
        return -1;
    }
};

// Sets a file's modification time `seconds` into the past.
void Age(const std::string& path, int seconds) {
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

class AtomicFile : public testing::Test {
protected:
    void SetUp() override { WriteBytes(file, kOriginal); }
    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes(file), kOriginal);
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"store"}) << "nothing is left beside it";
    }

    TempFolder folder;
    std::string file = folder.File("store");
};

TEST_F(AtomicFile, AReplacementLeavesOnlyTheNewFile) {
    ASSERT_EQ(ReplaceStoreFile(file.c_str(), kNew, 0600), FileResult::Ok);
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"store"});
    const platform::FileContent read = ReadStoreFile(file.c_str());
    EXPECT_EQ(read.result, FileResult::Ok);
    EXPECT_EQ(read.bytes, kNew);
}

TEST_F(AtomicFile, AFullDiskOrAFailedFlushOrRenameLeavesTheOldFile) {
    FullDisk none(0), one(1), part(kNew.size() - 1);
    FailingFlush flush;
    FailingRename rename;
    for (FileSteps* steps : std::initializer_list<FileSteps*>{&none, &one, &part, &flush, &rename}) {
        EXPECT_EQ(ReplaceStoreFile(file.c_str(), kNew, 0600, *steps), FileResult::Failed);
        ExpectUntouched();
    }
}

TEST_F(AtomicFile, AWriterKilledMidWriteLeavesTheOldFileAndALeftoverThatALaterWriteRemoves) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
    EXPECT_EXIT(
        {
            KilledMidWrite steps;
            ReplaceStoreFile(file.c_str(), kNew, 0600, steps);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadBytes(file), kOriginal);
    std::vector<std::string> names = Names(folder.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string leftover = folder.File(names[0]);
    EXPECT_TRUE(names[0].starts_with(".store.polflip-")) << names[0];

    // While it is fresh, a later write leaves it: its writer might be on another machine.
    ASSERT_EQ(ReplaceStoreFile(file.c_str(), "2", 0600), FileResult::Ok);
    EXPECT_TRUE(Exists(leftover));
    Age(leftover, 7200);
    ASSERT_EQ(ReplaceStoreFile(file.c_str(), "3", 0600), FileResult::Ok);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"store"});
    EXPECT_EQ(ReadBytes(file), "3");
}

// Only old temporary files of our own form, of this user, that no writer locks, are removed:
// while a file has that form its target was never touched, so it is not the only copy.
TEST_F(AtomicFile, OnlyOurOwnOldUnlockedTemporariesAreRemoved) {
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".store.polflip-Ab12Cd", true},           {".other name.wav.polflip-0aZ9xY", true},  // any target's
        {".store.polflip-Ab12Cd.complete", false},                                            // kept: a complete copy
        {".store.polflip-Ab12C", false},           {".store.polflip-Ab12C-", false},
        {"store.polflip-Ab12Cd", false},           {".polflip-Ab12Cd", false},
        {".store.polflip-Ab12Cd.bak", false},      {"store.0123abcd.tmp", false},
    };
    for (const auto& c : cases) {
        WriteBytes(folder.File(c.name), "x");
        Age(folder.File(c.name), 7200);
    }
    const std::string busy = folder.File(".busy.polflip-Busy12");
    WriteBytes(busy, "being written");
    Age(busy, 7200);
    const platform::FileDescriptor writer(::open(busy.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    fs::create_directory(folder.File(".dir.polflip-Folder"));  // not a file
    Age(folder.File(".dir.polflip-Folder"), 7200);

    ASSERT_EQ(ReplaceStoreFile(file.c_str(), kNew, 0600), FileResult::Ok);
    for (const auto& c : cases) EXPECT_EQ(Exists(folder.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(Exists(busy)) << "its writer still holds it";
    EXPECT_TRUE(fs::is_directory(folder.File(".dir.polflip-Folder")));
}

// A complete copy kept by its writer outlives it: no later cleanup takes it, however old.
TEST_F(AtomicFile, AKeptCopyIsNeverTakenForStale) {
    std::string kept;
    {
        platform::TemporaryFile temporary(file);
        ASSERT_TRUE(temporary.valid());
        ASSERT_TRUE(temporary.Write(kNew));
        const std::string name = fs::path(temporary.path()).filename().string() + ".complete";
        ASSERT_FALSE(temporary.Keep("store")) << "an existing name is never replaced";
        ASSERT_TRUE(temporary.Keep(name));
        kept = temporary.path();
    }
    EXPECT_EQ(ReadBytes(kept), kNew);
    EXPECT_EQ(ReadBytes(file), kOriginal);
    Age(kept, 7 * 24 * 3600);
    platform::RemoveStaleTemporaries(folder.path());
    ASSERT_EQ(ReplaceStoreFile(file.c_str(), "2", 0600), FileResult::Ok);
    EXPECT_EQ(ReadBytes(kept), kNew);
}

TEST_F(AtomicFile, WritesThroughLinksAndKeepsTheFilesMode) {
    ::chmod(file.c_str(), 0640);
    const std::string link = folder.File("link"), chain = folder.File("chain");
    fs::create_symlink("store", link);
    fs::create_symlink(link, chain);
    ASSERT_EQ(ReplaceStoreFile(chain.c_str(), kNew, 0600), FileResult::Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_EQ(ReadBytes(file), kNew);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A link to a file that is not there yet makes the file, not a plain file in the link's place.
    const std::string dangling = folder.File("dangling");
    fs::create_symlink("later", dangling);
    ASSERT_EQ(ReplaceStoreFile(dangling.c_str(), "new", 0600), FileResult::Ok);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadBytes(folder.File("later")), "new");
    ASSERT_EQ(::stat(folder.File("later").c_str(), &info), 0);
    EXPECT_EQ(
        info.st_mode & 0777, 0600u & ~[] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());

    fs::create_symlink("loop", folder.File("loop"));
    EXPECT_EQ(ReplaceStoreFile(folder.File("loop").c_str(), "x", 0600), FileResult::Failed);
}

// The temporary name does not grow with the file's: names up to the system's limit are written.
TEST_F(AtomicFile, NamesUpToTheLongestAreWritten) {
    for (std::size_t length : {240, 250, 255}) {
        const std::string name = folder.File(std::string(length, 'n'));
        EXPECT_EQ(ReplaceStoreFile(name.c_str(), kNew, 0600), FileResult::Ok) << length;
        EXPECT_EQ(ReadStoreFile(name.c_str()).bytes, kNew) << length;
        fs::remove(name);
    }
    EXPECT_EQ(ReplaceStoreFile(folder.File(std::string(256, 'n')).c_str(), kNew, 0600), FileResult::Failed);
    ExpectUntouched();
}

// What is not a regular file is neither read (without waiting on a FIFO or reading a device
// without end) nor replaced; a file over the limit is not read.
TEST_F(AtomicFile, OnlyRegularFilesAreReadOrReplaced) {
    const std::string fifo = folder.File("fifo"), dir = folder.File("dir"), zero = folder.File("zero");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir);
    fs::create_symlink("/dev/zero", zero);
    std::vector<std::string> kinds{fifo, dir, zero};
    const std::string device = folder.File("device");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) kinds.push_back(device);  // as root
    for (const std::string& path : kinds) {
        EXPECT_EQ(ReadStoreFile(path.c_str()).result, FileResult::NotRegular) << path;
        EXPECT_EQ(ReplaceStoreFile(path.c_str(), kNew, 0600), FileResult::NotRegular) << path;
        struct stat info;
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << path << " is still what it was";
    }
    EXPECT_TRUE(fs::is_symlink(zero));

    const std::string huge = folder.File("huge");
    WriteBytes(huge, "");
    fs::resize_file(huge, platform::kLargestStoreFile + 1);  // sparse: takes no disk space
    EXPECT_EQ(ReadStoreFile(huge.c_str()).result, FileResult::TooLarge);
    EXPECT_EQ(ReadStoreFile(folder.File("missing").c_str()).result, FileResult::Missing);
    EXPECT_EQ(ReadStoreFile(folder.File("store/below").c_str()).result, FileResult::Missing);
}

TEST_F(AtomicFile, AFolderThatCannotBeWrittenRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; the injected faults cover it";
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ReplaceStoreFile(file.c_str(), kNew, 0600), FileResult::Failed);
    fs::permissions(folder.path(), fs::perms::owner_all);
    ExpectUntouched();
}

// Writers of one file in threads of their own: one holder at a time, no increment lost, and
// the lock file gone with the last of them, though waiters held files that were removed.
TEST_F(AtomicFile, LockedWritersQueueUpAndLeaveNoLockFile) {
    constexpr int kThreads = 8, kEach = 40;
    ASSERT_EQ(ReplaceStoreFile(file.c_str(), "0", 0600), FileResult::Ok);
    std::atomic<int> holders{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const platform::FileLock lock = platform::LockBeside(file);
                if (!lock.valid()) continue;
                if (holders.fetch_add(1) != 0) ++overlaps;
                const int count = std::stoi(ReadStoreFile(file.c_str()).bytes);
                ReplaceStoreFile(file.c_str(), std::to_string(count + 1), 0600);
                holders.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(ReadBytes(file), std::to_string(kThreads * kEach));
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"store"});
}

// What is found at the lock's name: our own lock file that a killed writer left goes with the
// next release; a file that is not ours, or a link to one, is locked and left as it was.
TEST_F(AtomicFile, OnlyOurOwnLockFileIsRemoved) {
    const struct {
        const char* name;
        const char* content;  // of "store.lock", or of its link's target
        bool link;
        bool removed;
    } cases[] = {
        {"left_by_a_killed_writer", "polflip lock\n", false, true},
        {"a_file_of_the_user", "my notes\n", false, false},
        {"an_empty_file", "", false, false},
        {"a_link_to_a_file_of_the_user", "polflip lock\n", true, false},
    };
    for (const auto& c : cases) {
        TempFolder scratch;
        const std::string store = scratch.File("store"), lockName = store + ".lock", target = scratch.File("target");
        WriteBytes(c.link ? target : lockName, c.content);
        if (c.link) {
            ASSERT_EQ(::symlink(target.c_str(), lockName.c_str()), 0) << c.name;
        }
        {
            const platform::FileLock lock = platform::LockBeside(store);
            ASSERT_TRUE(lock.valid()) << c.name;
        }
        EXPECT_EQ(::access(lockName.c_str(), F_OK) != 0, c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(ReadBytes(lockName), c.content) << c.name;
        }
        if (c.link) {
            EXPECT_EQ(ReadBytes(target), c.content) << c.name;
        }
    }
}

}  // namespace
}  // namespace polflip::test
