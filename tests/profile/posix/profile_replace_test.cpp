// How our profile functions replace a file: beside it, flushed, renamed over it. A write that
// fails or is cut off leaves the old file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/posix/profile_file.h"
#include "platform/posix/profile_storage.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

namespace fs = std::filesystem;
using profile::PosixFileStorage;

// The tests hand the profile functions a storage object whose write, flush or rename step can be
// overridden to fail at that one point. The fixture writes this same text before each test, and
// ExpectUntouched then compares both the file's bytes and the folder's listing. The text mixes
// CRLF and LF line ends and has blanks around one value, so a rewrite that tidied up the other
// lines would be noticed.
constexpr const char* kOriginal = "; kept\r\n[S]\r\nA=1\r\n\r\n[T]\nB = 2 \n";

// The file names in a folder, to see that nothing is left beside the file.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no fixed order, so they are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// The disk fills up after `room` bytes.
class FullDisk : public PosixFileStorage {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}

protected:
    long WriteSome(int fd, const char* data, std::size_t size) override {
        if (room_ == 0) {
            errno = ENOSPC;
            return -1;
        }
        // Like a real disk, it first accepts part of the data and fails only on the next call:
        // with room for 10 bytes, one call returns 10 and the following one gives ENOSPC. The
        // caller therefore has to handle short writes too.
        const std::size_t n = std::min(size, room_);
        room_ -= n;
        return PosixFileStorage::WriteSome(fd, data, n);
    }

private:
    std::size_t room_;
};

// Here the new content has been written in full, and only the step that makes it durable fails.
class FailingFlush : public PosixFileStorage {
protected:
    int Flush(int) override {
        errno = EIO;
        return -1;
    }
};

// The last step fails, when the complete new file already stands beside the old one.
class FailingRename : public PosixFileStorage {
protected:
    int Rename(const char*, const char*) override {
        errno = EROFS;
        return -1;
    }
};

// The process dies half way through writing the new content.
class CrashMidWrite : public PosixFileStorage {
protected:
    long WriteSome(int fd, const char* data, std::size_t size) override {
        // Half of the data really reaches the file. SIGKILL cannot be caught, so no destructor or
        // cleanup code runs after it.
        PosixFileStorage::WriteSome(fd, data, size / 2);
        ::kill(::getpid(), SIGKILL);
        return -1;
    }
};

class ProfileReplace : public testing::Test {
protected:
    void SetUp() override { WriteBytes(file, kOriginal); }
    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes(file), kOriginal);
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"preset.ini"}) << "no file is left beside it";
    }

    TempFolder folder;
    // Must stay below folder: members are initialised in the order of declaration, and this one
    // uses it.
    std::string file = folder.File("preset.ini");
};

TEST_F(ProfileReplace, AWriteChangesOnlyItsOwnLine) {
    PosixFileStorage storage;
    // The names match in any case, and the blanks around the value and the bare LF stay as they
    // were.
    EXPECT_TRUE(profile::WriteString(storage, "t", "b", "3", file.c_str()));
    EXPECT_EQ(ReadBytes(file), "; kept\r\n[S]\r\nA=1\r\n\r\n[T]\nB = 3 \n");
    // A new key goes after the section's last entry, ahead of the blank line, and takes the CRLF
    // of the lines around it.
    EXPECT_TRUE(profile::WriteString(storage, "S", "New", "x", file.c_str()));
    EXPECT_EQ(ReadBytes(file), "; kept\r\n[S]\r\nA=1\r\nNew=x\r\n\r\n[T]\nB = 3 \n");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"preset.ini"});
}

TEST_F(ProfileReplace, AFullDiskLeavesTheOldFile) {
    // Even the last room is too small: the new value is 26 characters in place of one, so the file
    // grows from 31 to 56 bytes.
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::strlen(kOriginal)}) {
        FullDisk storage(room);
        EXPECT_FALSE(profile::WriteString(storage, "S", "A", "a longer value than before", file.c_str())) << room;
        ExpectUntouched();
    }
}

TEST_F(ProfileReplace, AFailedFlushOrRenameLeavesTheOldFile) {
    FailingFlush flush;
    EXPECT_FALSE(profile::WriteString(flush, "S", "A", "2", file.c_str()));
    ExpectUntouched();
    FailingRename rename;
    EXPECT_FALSE(profile::WriteString(rename, "S", "A", "2", file.c_str()));
    ExpectUntouched();
}

TEST_F(ProfileReplace, ACrashMidWriteLeavesTheOldFileWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CrashMidWrite storage;
            profile::WriteString(storage, "S", "A", std::string(4096, 'n').c_str(), file.c_str());
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(ReadBytes(file), kOriginal);
    // The cut-off new content stays in a file of its own beside the old one; the next write
    // makes a new one and goes on.
    PosixFileStorage storage;
    EXPECT_TRUE(profile::WriteString(storage, "S", "A", "2", file.c_str()));
    EXPECT_EQ(profile::GetInt(storage, "S", "A", 0, file.c_str()), 2u);
}

TEST_F(ProfileReplace, AReadOnlyFolderRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; the injected faults above cover it";
    // Reading and searching stay allowed, so the old file can still be opened; what fails is
    // creating a new one beside it.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    PosixFileStorage storage;
    EXPECT_FALSE(profile::WriteString(storage, "S", "A", "2", file.c_str()));
    fs::permissions(folder.path(), fs::perms::owner_all);
    ExpectUntouched();
}

TEST_F(ProfileReplace, AnUnreadableFileReadsAsMissingAndIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    fs::permissions(file, fs::perms::owner_write);
    PosixFileStorage storage;
    EXPECT_EQ(profile::GetInt(storage, "S", "A", 7, file.c_str()), 7u);
    // Treating the file as missing here too would start a new one and lose the old content, so the
    // write has to refuse.
    EXPECT_FALSE(profile::WriteString(storage, "S", "A", "2", file.c_str()));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ExpectUntouched();
}

TEST_F(ProfileReplace, KeepsTheFilesModeAndWritesThroughALink) {
    ::chmod(file.c_str(), 0640);
    const std::string link = folder.File("link.ini");
    fs::create_symlink(file, link);
    PosixFileStorage storage;
    EXPECT_TRUE(profile::WriteString(storage, "S", "A", "2", link.c_str()));
    // A rename onto the link's own path would have put a regular file in its place; the target has
    // to be the one replaced.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(profile::GetInt(storage, "S", "A", 0, file.c_str()), 2u);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The rename brings in a new file, so the old mode must be carried over to it. The mask drops
    // the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(ProfileReplace, AFifoIsRefusedWithoutWaiting) {
    const std::string fifo = folder.File("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PosixFileStorage storage;
    // Nothing ever opens the other end, so an ordinary blocking open for reading would hang the
    // test here.
    EXPECT_EQ(profile::GetInt(storage, "S", "A", 7, fifo.c_str()), 7u);
    EXPECT_FALSE(profile::WriteString(storage, "S", "A", "2", fifo.c_str()));
}

}  // namespace
}  // namespace polflip::test
