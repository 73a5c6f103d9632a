// The read-ahead and write-behind threads of the host's stream: a file copied through them in
// small blocks is the file itself, byte for byte, for raw and for typed (coded) forms; a write
// that fails stops the writer and says why; either side can be dropped half-way without waiting
// for the other. A FLAC file encoded in ranges on several threads is the file libsndfile writes
// from the same frames with its one encoder, byte for byte. The range workers that share the stream's per-sample loops
// cover each range once, in order. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frames/frame_io.h"
#include "frames/parallel_flac_writer.h"
#include "frames/range_workers.h"
#include "frames/read_ahead.h"
#include "frames/write_behind.h"
#include "host_run.h"
#include "test_audio.h"

namespace polflip::host {
namespace {

using test::ReadText;
using test::ScratchFolder;

struct CopyCase {
    const char* name;
    int format;
    SampleType type;
    bool raw;  // the form the host takes for it
};

const CopyCase kCopies[] = {
    {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleType::Int32, true},
    {"pcm24_aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, SampleType::Int32, true},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SampleType::Float, true},
    {"double_aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, SampleType::Double, true},
    {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SampleType::Int32, false},
    {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SampleType::Int32, false},
};

class FramePipeline : public ::testing::TestWithParam<CopyCase> {};

void CopyThrough(const CopyCase& c, const ScratchFolder& folder, std::size_t inLine, BlockPool& pool);

// 10007 frames in blocks of 1000, three blocks in line on each side: ten full blocks and a
// partial one, with both threads waiting on each other in turn; then the same without threads,
// the writer's blocks from a pool that the first copy filled.
TEST_P(FramePipeline, ACopyThroughBothThreadsIsTheFile) {
    const CopyCase& c = GetParam();
    ScratchFolder folder;
    test::WriteTestAudio(folder / "in", c.format, 2, 10007);
    BlockPool pool;
    // Three blocks in line on threads of their own, and none: read and written on this thread.
    for (const std::size_t inLine : {std::size_t{3}, std::size_t{0}}) {
        SCOPED_TRACE(inLine);
        CopyThrough(c, folder, inLine, pool);
    }
}

void CopyThrough(const CopyCase& c, const ScratchFolder& folder, std::size_t inLine, BlockPool& pool) {
    SF_INFO inInfo{};
    SNDFILE* in = sf_open((folder / "in").c_str(), SFM_READ, &inInfo);
    ASSERT_NE(in, nullptr);
    SF_INFO outInfo = inInfo;
    outInfo.frames = 0;
    SNDFILE* out = sf_open((folder / "out").c_str(), SFM_WRITE, &outInfo);
    ASSERT_NE(out, nullptr);
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const FrameForm inForm = ReadForm(in, inInfo, c.type), outForm = WriteForm(out, outInfo, c.type);
    EXPECT_EQ(inForm.raw, c.raw);
    EXPECT_EQ(outForm.raw, c.raw);
    ASSERT_EQ(inForm.frameBytes(), outForm.frameBytes());
    std::size_t frames = 0;
    {
        ReadAhead reader(in, inForm, 1000, inLine);
        WriteBehind writer(out, outForm, 1000, inLine, &pool);
        while (const FrameBlock* block = reader.Next()) {
            FrameBlock* copy = writer.Free();
            ASSERT_NE(copy, nullptr);
            std::copy(block->bytes.get(), block->bytes.get() + block->frames * inForm.frameBytes(), copy->bytes.get());
            copy->frames = block->frames;
            frames += block->frames;
            reader.Done(block);
            writer.Submit(copy);
        }
        EXPECT_EQ(reader.error(), "");
        EXPECT_TRUE(writer.Finish());
    }
    sf_close(in);
    ASSERT_EQ(sf_close(out), 0);
    EXPECT_EQ(frames, 10007u);
    EXPECT_TRUE(ReadText(folder / "in") == ReadText(folder / "out"));
}

INSTANTIATE_TEST_SUITE_P(Forms, FramePipeline, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe whose reader has gone refuses every write: the writer stops, later blocks are refused,
// and the system's error is kept for the report.
TEST(FramePipelineFailures, AFailedWriteStopsTheWriterWithTheSystemsError) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open_fd(ends[1], SFM_WRITE, &info, SF_TRUE);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    const FrameForm form = WriteForm(out, info, SampleType::Int32);
    // Two blocks in line on the writer's thread, and none: written on this thread.
    for (const std::size_t inLine : {std::size_t{2}, std::size_t{0}}) {
        SCOPED_TRACE(inLine);
        WriteBehind writer(out, form, 1000, inLine);
        int handed = 0;
        while (FrameBlock* block = writer.Free()) {
            ASSERT_LT(++handed, 1000) << "the writer kept taking blocks after a failed write";
            std::fill(block->bytes.get(), block->bytes.get() + 1000 * form.frameBytes(), 0);
            block->frames = 1000;
            writer.Submit(block);
        }
        EXPECT_FALSE(writer.Finish());
        EXPECT_EQ(writer.systemError(), EPIPE);
    }
    sf_close(out);
    std::signal(SIGPIPE, previous);
}

// A stream that fails or is interrupted drops both sides with blocks still in line.
TEST(FramePipelineFailures, BothSidesCanBeDroppedHalfWay) {
    ScratchFolder folder;
    test::WriteTestAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 20000);
    SF_INFO inInfo{};
    SNDFILE* in = sf_open((folder / "in.wav").c_str(), SFM_READ, &inInfo);
    ASSERT_NE(in, nullptr);
    SF_INFO outInfo = inInfo;
    SNDFILE* out = sf_open((folder / "out.wav").c_str(), SFM_WRITE, &outInfo);
    ASSERT_NE(out, nullptr);
    {
        ReadAhead reader(in, ReadForm(in, inInfo, SampleType::Int32), 100, 4);
        WriteBehind writer(out, WriteForm(out, outInfo, SampleType::Int32), 100, 4);
        const FrameBlock* block = reader.Next();
        ASSERT_NE(block, nullptr);
        FrameBlock* copy = writer.Free();
        ASSERT_NE(copy, nullptr);
        copy->frames = block->frames;
        writer.Submit(copy);
    }
    sf_close(in);
    sf_close(out);
}

// Splits of several sizes, one after another on the same workers (more parts, then fewer, then
// one): every element is written by exactly one part, the parts are consecutive in index order,
// no part but the last is shorter than asked, and no split has more parts than threads.
TEST(RangeWorkersTest, EachSplitCoversItsRangeOnceInOrderedParts) {
    RangeWorkers workers(4);
    struct Split {
        std::size_t count, least, parts;
    };
    const Split splits[] = {{100000, 1000, 4}, {10, 1, 4},     {7, 2, 3}, {5, 1, 3},
                            {2500, 1000, 2},   {999, 1000, 1}, {0, 1, 1}, {100000, 1000, 4}};
    for (int round = 0; round < 50; ++round)
        for (const Split& split : splits) {
            std::vector<std::atomic<int>> hits(split.count);
            std::vector<std::pair<std::size_t, std::size_t>> parts(4, {0, 0});
            std::atomic<std::size_t> calls{0};
            workers.Run(split.count, split.least, [&](std::size_t begin, std::size_t end, std::size_t index) {
                for (std::size_t i = begin; i < end; ++i) ++hits[i];
                parts[index] = {begin, end};
                ++calls;
            });
            ASSERT_EQ(calls, split.count ? split.parts : 0) << split.count;
            for (std::size_t i = 0; i < split.count; ++i) ASSERT_EQ(hits[i], 1) << i << " of " << split.count;
            for (std::size_t p = 0; p < calls; ++p) {
                EXPECT_EQ(parts[p].first, p ? parts[p - 1].second : 0u) << "part " << p << " of " << split.count;
                if (p + 1 < calls) {
                    EXPECT_GE(parts[p].second - parts[p].first, split.least);
                }
            }
        }
}

struct FlacCase {
    const char* name;
    int subtype;
    int channels;
    int frames;
    int rate;
};

// Ranges are 32 blocks of 4096 frames: several ranges ending in a partial one, ranges that end
// exactly, a file shorter than a range; a rate that the frame headers spell out in full.
const FlacCase kFlacCases[] = {
    {"pcm16_stereo_partial_range", SF_FORMAT_PCM_16, 2, 300001, 48000},
    {"pcm24_mono_whole_ranges", SF_FORMAT_PCM_24, 1, 2 * 32 * 4096, 44100},
    {"pcm8_stereo_short", SF_FORMAT_PCM_S8, 2, 5000, 48000},
    {"pcm16_odd_rate", SF_FORMAT_PCM_16, 2, 150001, 12345},
};

class ParallelFlac : public ::testing::TestWithParam<FlacCase> {};

TEST_P(ParallelFlac, TheFileIsTheOneLibsndfileWritesWithOneEncoder) {
    const FlacCase& c = GetParam();
    ScratchFolder folder;
    const test::Audio audio =
        test::WriteTestAudio(folder / "in.flac", SF_FORMAT_FLAC | c.subtype, c.channels, c.frames, c.rate);
    std::vector<int32_t> samples(audio.samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = int32_t(uint32_t(audio.samples[i]));
    SF_INFO info = audio.info;
    info.frames = 0;
    SNDFILE* expected = sf_open((folder / "expected.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(expected, nullptr);
    sf_set_string(expected, SF_STR_TITLE, "ranges");
    ASSERT_EQ(sf_writef_int(expected, samples.data(), c.frames), c.frames);
    ASSERT_EQ(sf_close(expected), 0);

    const int fd = open((folder / "got.flac").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    SNDFILE* got = sf_open_fd(dup(fd), SFM_WRITE, &info, SF_TRUE);
    ASSERT_NE(got, nullptr);
    sf_set_string(got, SF_STR_TITLE, "ranges");
    {
        ParallelFlacWriter writer(got, fd, info, 1000, 3);
        ASSERT_TRUE(writer.ready());
        const std::size_t channels = std::size_t(c.channels);
        for (std::size_t at = 0; at < std::size_t(c.frames);) {
            FrameBlock* block = writer.Free();
            ASSERT_NE(block, nullptr);
            block->frames = std::min<std::size_t>(block->capacityFrames, std::size_t(c.frames) - at);
            std::memcpy(block->bytes.get(), samples.data() + at * channels, block->frames * channels * sizeof(int32_t));
            at += block->frames;
            writer.Submit(block);
        }
        ASSERT_TRUE(writer.Finish());
        ASSERT_EQ(sf_close(got), 0);
        ASSERT_TRUE(writer.Seal());
    }
    close(fd);
    const std::string a = ReadText(folder / "got.flac"), b = ReadText(folder / "expected.flac");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the ranges' file differs from libsndfile's";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParallelFlac, ::testing::ValuesIn(kFlacCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A block given back is the next one taken of about its size, whoever takes it; one much larger
// than asked for is left for a larger request.
TEST(BlockPoolTest, BlocksGivenBackAreTakenAgain) {
    BlockPool pool;
    unsigned char* first = nullptr;
    unsigned char* second = nullptr;
    {
        BlockPool::Bytes a = BlockPool::Take(&pool, 1 << 20), b = BlockPool::Take(&pool, 1 << 20);
        first = a.get(), second = b.get();
        a[0] = 1, b[(1 << 20) - 1] = 2;
    }
    std::thread([&] {
        const BlockPool::Bytes again = BlockPool::Take(&pool, (1 << 20) - 100);
        EXPECT_TRUE(again.get() == first || again.get() == second);
        const BlockPool::Bytes small = BlockPool::Take(&pool, 1000);
        EXPECT_NE(small.get(), first);
        EXPECT_NE(small.get(), second);
    }).join();
    const BlockPool::Bytes unpooled = BlockPool::Take(nullptr, 16);
    EXPECT_NE(unpooled.get(), nullptr);
}

// A write that fails (here past a file size limit) stops the encoders and the writer: the
// stream's next block is refused, Finish says so with the system's error, and nothing waits.
TEST(ParallelFlacFailures, AFailedWriteStopsTheWriterWithTheSystemsError) {
    ScratchFolder folder;
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const int fd = open((folder / "out.flac").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    SNDFILE* out = sf_open_fd(dup(fd), SFM_WRITE, &info, SF_TRUE);
    ASSERT_NE(out, nullptr);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{}, before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = 100000;
    {
        ParallelFlacWriter writer(out, fd, info, 50000, 3);
        ASSERT_TRUE(writer.ready());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        uint32_t x = 1;
        int handed = 0;
        while (FrameBlock* block = writer.Free()) {
            ASSERT_LT(++handed, 1000) << "the writer kept taking blocks after a failed write";
            auto* samples = reinterpret_cast<int32_t*>(block->bytes.get());
            for (std::size_t s = 0; s < 100000; ++s) samples[s] = int32_t(x = x * 1664525u + 1013904223u);
            block->frames = 50000;
            writer.Submit(block);
        }
        EXPECT_FALSE(writer.Finish());
        EXPECT_EQ(writer.systemError(), EFBIG);
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    sf_close(out);
    close(fd);
}

// A stream that fails or is interrupted drops the writer with ranges in line and encoding.
TEST(ParallelFlacFailures, TheWriterCanBeDroppedHalfWay) {
    ScratchFolder folder;
    SF_INFO info{};
    info.samplerate = 48000, info.channels = 2, info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const int fd = open((folder / "out.flac").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    SNDFILE* out = sf_open_fd(dup(fd), SFM_WRITE, &info, SF_TRUE);
    ASSERT_NE(out, nullptr);
    {
        ParallelFlacWriter writer(out, fd, info, 50000, 2);
        ASSERT_TRUE(writer.ready());
        for (int i = 0; i < 20; ++i) {
            FrameBlock* block = writer.Free();
            ASSERT_NE(block, nullptr);
            for (std::size_t s = 0; s < 100000; ++s)
                reinterpret_cast<int32_t*>(block->bytes.get())[s] = int32_t(s * 2654435761u);
            block->frames = 50000;
            writer.Submit(block);
        }
    }
    sf_close(out);
    close(fd);
}

}  // namespace
}  // namespace polflip::host
