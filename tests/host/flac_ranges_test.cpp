// A FLAC file decoded in ranges on several threads: for files as outside encoders write them
// (block sizes from 1152 to 16384 frames, seek tables or none, padding, comments), read in blocks
// smaller than a range and than some FLAC frames, the samples are libsndfile's reading of the
// whole file, in its integer form; a damaged or cut short file fails with the reason; a stream
// that cannot be cut is left to libsndfile. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frames/parallel_flac_reader.h"
#include "host_run.h"
#include "test_audio.h"

namespace polflip::host {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

bool Shell(const std::string& folder, const std::string& line) {
    const int status = std::system(("cd '" + folder + "' && { " + line + " ; } >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every sample the reader gives, and its error.
struct Read {
    bool opened = false;
    std::vector<int32_t> samples;
    std::string error;
};

Read ReadInRanges(const std::string& path, int channels, int bits, std::size_t blockFrames, unsigned threads) {
    Read read;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return read;
    if (std::unique_ptr<ParallelFlacReader> reader =
            ParallelFlacReader::Open(fd, channels, bits, blockFrames, threads)) {
        read.opened = true;
        while (const FrameBlock* block = reader->Next()) {
            EXPECT_LE(block->frames, blockFrames);
            const auto* samples = reinterpret_cast<const int32_t*>(block->bytes.get());
            read.samples.insert(read.samples.end(), samples, samples + block->frames * std::size_t(channels));
            reader->Done(block);
        }
        read.error = reader->error();
    }
    close(fd);
    return read;
}

std::vector<int32_t> Ints(const test::Audio& audio) {
    std::vector<int32_t> ints;
    for (uint64_t sample : audio.samples) ints.push_back(int32_t(uint32_t(sample)));
    return ints;
}

struct Encoded {
    const char* name;
    int format;  // of the WAV source
    int channels;
    const char* command;  // in.wav to in.flac
};

const Encoded kEncoded[] = {
    {"flac_default", SF_FORMAT_PCM_16, 2, "flac -s -f -o in.flac in.wav"},
    {"flac_1152_bare", SF_FORMAT_PCM_16, 2, "flac -s -f -b 1152 --no-seektable --no-padding -o in.flac in.wav"},
    {"flac_best_tagged", SF_FORMAT_PCM_24, 2, "flac -s -f -8 -T ARTIST=someone --padding=70000 -o in.flac in.wav"},
    {"flac_16384_mono", SF_FORMAT_PCM_16, 1, "flac -s -f --lax -b 16384 -o in.flac in.wav"},
    {"flac_three_channels", SF_FORMAT_PCM_24, 3, "flac -s -f --channel-map=none -o in.flac in.wav"},
    {"ffmpeg", SF_FORMAT_PCM_16, 2, "ffmpeg -v error -y -i in.wav -c:a flac in.flac"},
};

class FlacRanges : public ::testing::TestWithParam<Encoded> {};

TEST_P(FlacRanges, TheSamplesAreLibsndfilesReadingOfTheWholeFile) {
    const Encoded& c = GetParam();
    ScratchFolder folder;
    test::WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | c.format, c.channels, 150001);
    if (!Shell(folder.path(), c.command)) GTEST_SKIP() << "cannot run: " << c.command;
    const std::vector<int32_t> expected = Ints(test::ReadAudio(folder / "in.flac"));
    for (const std::size_t blockFrames : {std::size_t{3000}, std::size_t{40000}}) {
        const Read read =
            ReadInRanges(folder / "in.flac", c.channels, c.format == SF_FORMAT_PCM_24 ? 24 : 16, blockFrames, 3);
        ASSERT_TRUE(read.opened) << blockFrames;
        EXPECT_EQ(read.error, "") << blockFrames;
        EXPECT_EQ(read.samples.size(), expected.size()) << blockFrames;
        EXPECT_TRUE(read.samples == expected) << blockFrames << ": the samples differ from libsndfile's";
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, FlacRanges, ::testing::ValuesIn(kEncoded),
                         [](const auto& info) { return std::string(info.param.name); });

// A file changed after it was written: each is refused with a reason, or left to libsndfile.
TEST(FlacRangesFailures, DamagedFilesFailAndUncuttableOnesAreLeftAlone) {
    ScratchFolder folder;
    test::WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 150001);
    const std::string whole = ReadText(folder / "in.flac");
    std::string flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x10);
    std::string lengthUnknown = whole;  // STREAMINFO's total samples 0
    for (std::size_t i = 8 + 13; i < 8 + 18; ++i) lengthUnknown[i] = char(i == 8 + 13 ? lengthUnknown[i] & 0xF0 : 0);
    std::string blockSizes = whole;  // a smallest block size other than the largest
    blockSizes[8 + 1] = char(blockSizes[8 + 1] - 1);
    struct Case {
        const char* name;
        std::string bytes;
        bool opened;
        bool fails;
    };
    const Case cases[] = {
        {"a bit flipped in a frame", flipped, true, true},
        {"cut short", whole.substr(0, whole.size() * 7 / 10), true, true},
        {"a tag after the frames", whole + "TAG" + std::string(125, 'x'), true, false},
        {"a length of 0", lengthUnknown, false, false},
        {"two block sizes", blockSizes, false, false},
        {"not FLAC", std::string(whole.size(), 'x'), false, false},
    };
    for (const Case& c : cases) {
        WriteText(folder / "case.flac", c.bytes);
        const Read read = ReadInRanges(folder / "case.flac", 2, 16, 20000, 3);
        EXPECT_EQ(read.opened, c.opened) << c.name;
        if (!c.opened) continue;
        if (c.fails) EXPECT_EQ(read.error.rfind("cannot read: ", 0), 0u) << c.name << ": " << read.error;
        else EXPECT_EQ(read.error, "") << c.name;
        if (!c.fails) {
            EXPECT_EQ(read.samples.size(), 150001u * 2) << c.name;
        }
    }
    // A stream of other channels or another sample size than libsndfile says is not read so.
    EXPECT_FALSE(ReadInRanges(folder / "in.flac", 1, 16, 20000, 3).opened);
    EXPECT_FALSE(ReadInRanges(folder / "in.flac", 2, 24, 20000, 3).opened);
}

}  // namespace
}  // namespace polflip::host
