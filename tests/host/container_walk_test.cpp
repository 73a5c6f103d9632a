// The host's own walk of container headers against files that ffmpeg wrote, whose coding,
// channels, rate and length are known from the command that made them; and the written
// header's check, which must catch a header libsndfile reads back as it wrote it but another
// reader takes otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio/sound_file.h"
#include "containers/container_walk.h"
#include "host_run.h"
#include "process/read_back.h"

namespace polflip::host {
namespace {

using polflip::test::HaveFfmpeg;
using polflip::test::ReadText;
using polflip::test::ScratchFolder;

struct WalkCase {
    const char* file;
    const char* ffmpeg;  // options that write it, 1000 frames at 44100 Hz of 3 channels
    const char* container;
    Coding coding;
    int bits;
    uint32_t frameBytes;
};

const WalkCase kCases[] = {
    {"a.wav", "-c:a pcm_s16le", "WAV", Coding::Int, 16, 6},
    {"b.wav", "-c:a pcm_f32le", "WAV", Coding::Float, 32, 12},
    {"c.wav", "-c:a pcm_mulaw", "WAV", Coding::ULaw, 8, 3},
    {"d.wav", "-c:a pcm_s24le -rf64 always", "RF64", Coding::Int, 24, 9},
    {"e.w64", "-c:a pcm_f32le", "W64", Coding::Float, 32, 12},
    {"f.aiff", "-c:a pcm_s24be", "AIFF", Coding::Int, 24, 9},
    {"g.aiff", "-c:a pcm_f64be", "AIFF", Coding::Float, 64, 24},
    {"h.caf", "-c:a pcm_s32le", "CAF", Coding::Int, 32, 12},
    {"i.au", "-c:a pcm_alaw", "AU", Coding::ALaw, 8, 3},
};

TEST(ContainerWalk, ReadsWhatFfmpegWroteWholeAndAsAStream) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    ScratchFolder folder;
    for (const WalkCase& c : kCases) {
        const std::string command = "ffmpeg -v error -f lavfi -i 'sine=r=44100:d=0.0226757' -ac 3 -frames:a 1 " +
                                    std::string(c.ffmpeg) + " -fflags +bitexact '" + folder / c.file + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.file;
        const std::string bytes = ReadText(folder / c.file);
        const MemoryBytes source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const ContainerWalk whole = WalkContainer(source, bytes.size(), true);
        EXPECT_EQ(whole.container, c.container) << c.file;
        ASSERT_TRUE(whole.format) << c.file;
        EXPECT_EQ(whole.format->coding, c.coding) << c.file;
        EXPECT_EQ(whole.format->bits, c.bits) << c.file;
        EXPECT_EQ(whole.format->channels, 3) << c.file;
        EXPECT_EQ(whole.format->rate, 44100) << c.file;
        EXPECT_EQ(whole.format->frameBytes, c.frameBytes) << c.file;
        EXPECT_EQ(whole.DeclaredFrames(), std::optional<uint64_t>(1000)) << c.file;
        EXPECT_EQ(whole.declaredEnd, std::optional<uint64_t>(*whole.dataStart + 1000 * c.frameBytes)) << c.file;
        // A stream's walk settles by the samples' start, on the same facts.
        for (std::size_t held = 0;; ++held) {
            const ContainerWalk stream = WalkContainer(
                MemoryBytes(reinterpret_cast<const unsigned char*>(bytes.data()), held), std::nullopt, false);
            if (stream.needMore) continue;
            EXPECT_LE(held, *whole.dataStart) << c.file << ": settled after the samples' start";
            EXPECT_EQ(stream.declaredEnd, whole.declaredEnd) << c.file;
            break;
        }
    }
}

// libsndfile reads a float W64 in the extensible form as 32-bit integers, the way it would
// read it back had it written it: its reading agrees with "32-bit PCM written", the walk does not.
TEST(ContainerWalk, TheWrittenHeaderCheckCatchesWhatLibsndfileReadsBackAsWritten) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    ScratchFolder folder;
    const std::string path = folder / "float.w64";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i 'sine=d=0.1' -ac 2 -c:a pcm_f32le '" + path + "'").c_str()), 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_32) << "libsndfile reads it as integers";
    const SoundFile back(file, info, path);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string problem = WrittenHeaderDisagreement(back, fd, info, uint64_t(info.frames));
    close(fd);
    EXPECT_NE(problem.find("walked by the host, 32-bit IEEE float"), std::string::npos) << problem;
}

}  // namespace
}  // namespace polflip::host
