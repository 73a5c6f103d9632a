// The host's own walk of container headers for the length they declare, fed damaged headers:
// random bytes over the chunk sizes and ids of real files, and files cut anywhere. It must end,
// never read outside what it reads into, and call a whole file whole.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>

#include "containers/truncation_check.h"
#include "host_run.h"
#include "test_audio.h"

namespace polflip::host {
namespace {

using polflip::test::ReadText;
using polflip::test::ScratchFolder;
using polflip::test::WriteTestAudio;

int MemoryFile(const std::string& bytes) {
    const int fd = memfd_create("header", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    return fd;
}

const int kFormats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_PCM_24,
                        SF_FORMAT_W64 | SF_FORMAT_FLOAT,  SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                        SF_FORMAT_AU | SF_FORMAT_PCM_16,  SF_FORMAT_CAF | SF_FORMAT_PCM_16};

TEST(TruncationCheck, WholeFilesAreWholeAndEveryCutIsSeen) {
    for (int format : kFormats) {
        ScratchFolder folder;
        WriteTestAudio(folder / "in", format, 2, 500);
        const std::string bytes = ReadText(folder / "in");
        SF_INFO info{};
        info.format = format;
        const int whole = MemoryFile(bytes);
        EXPECT_EQ(TruncationProblem(whole, info), "") << std::hex << format;
        close(whole);
        for (std::size_t cut : {std::size_t(1), std::size_t(100), bytes.size() / 2}) {
            const int fd = MemoryFile(bytes.substr(0, bytes.size() - cut));
            EXPECT_NE(TruncationProblem(fd, info).find("cut short"), std::string::npos)
                << std::hex << format << " " << cut;
            close(fd);
        }
    }
}

TEST(TruncationCheck, DamagedHeadersEndWithoutHarm) {
    std::mt19937 random(20261225);
    for (int format : kFormats) {
        ScratchFolder folder;
        WriteTestAudio(folder / "in", format, 1, 64);
        const std::string original = ReadText(folder / "in");
        SF_INFO info{};
        info.format = format;
        for (int round = 0; round < 400; ++round) {
            std::string bytes = original;
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i)
                bytes[random() % std::min<std::size_t>(bytes.size(), 128)] = char(random());
            if (random() % 3 == 0) bytes.resize(random() % bytes.size());
            const int fd = MemoryFile(bytes);
            (void)TruncationProblem(fd, info);  // any answer; it must return
            close(fd);
        }
    }
}

}  // namespace
}  // namespace polflip::host
