// The copy of a data region by threads that each read, change and write chunks of their own:
// every byte lands where it belongs, changed once, whatever the chunks and threads; the middle
// step runs one chunk at a time in the data's order; and whatever stops the copy (a step that
// throws, a failed read or write, the caller) stops every thread and says why. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/range_copy.h"
#include "host_run.h"

namespace polflip::host {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

// Inverts every byte of a chunk and notes, in turn, which worker had which chunk.
class Invert : public ChunkSteps {
public:
    void Before(unsigned, const unsigned char*, std::size_t) override {}
    void InTurn(unsigned worker, std::size_t) override {
        if (int(turns.size()) == throwAt) throw std::runtime_error("step failed");
        turns.push_back(worker);
    }
    void After(unsigned, unsigned char* bytes, std::size_t frames) override {
        for (std::size_t i = 0; i < frames * frameBytes; ++i) bytes[i] = static_cast<unsigned char>(~bytes[i]);
    }
    std::size_t frameBytes = 1;
    int throwAt = -1;
    std::vector<unsigned> turns;  // written only in InTurn, one chunk at a time
};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

struct Files {
    ScratchFolder folder;
    int in = -1, out = -1;
    Files(const std::string& input, int outFlags = O_RDWR | O_CREAT) {
        WriteText(folder / "in", input);
        in = open((folder / "in").c_str(), O_RDONLY);
        out = open((folder / "out").c_str(), outFlags, 0644);
    }
    ~Files() {
        close(in);
        close(out);
    }
};

struct Shape {
    std::size_t frames, frameBytes, chunkFrames;
    unsigned threads;
};

// Frames that do not fill the last chunk, chunks fewer than threads, one thread, odd frame sizes.
const Shape kShapes[] = {{
                             10007,
                             6,
                             1000,
                             4,
                         },
                         {10000, 8, 1000, 3},
                         {999, 3, 1000, 4},
                         {5, 2, 1, 4},
                         {4001, 1, 333, 1},
                         {70001, 4, 4096, 8}};

TEST(RangeCopy, EveryByteLandsInItsPlaceChangedOnceWithTheTurnsInOrder) {
    for (const Shape& s : kShapes) {
        const uint64_t inStart = 37, outStart = 11;  // headers of other lengths on each side
        const std::string input = Pattern(inStart + s.frames * s.frameBytes + 5);
        Files files(input);
        WriteText(files.folder / "out", std::string(outStart, 'H'));
        Invert steps;
        steps.frameBytes = s.frameBytes;
        RangeCopyPlan plan;
        plan.inFd = files.in, plan.inStart = inStart, plan.outFd = files.out, plan.outStart = outStart;
        plan.frames = s.frames, plan.frameBytes = s.frameBytes, plan.chunkFrames = s.chunkFrames;
        plan.threads = s.threads;
        uint64_t lastSeen = 0;
        const RangeCopyEnd end = CopyRanges(plan, steps, [&](uint64_t done) {
            EXPECT_GE(done, lastSeen);
            lastSeen = done;
            return true;
        });
        ASSERT_TRUE(end.whole()) << s.frames;
        std::string expected = std::string(outStart, 'H') + input.substr(inStart, s.frames * s.frameBytes);
        for (std::size_t i = outStart; i < expected.size(); ++i) expected[i] = char(~expected[i]);
        EXPECT_TRUE(ReadText(files.folder / "out") == expected) << s.frames << " frames of " << s.frameBytes;
        const std::size_t chunks = (s.frames + s.chunkFrames - 1) / s.chunkFrames;
        const unsigned threads = unsigned(std::min<std::size_t>(s.threads, chunks));
        ASSERT_EQ(steps.turns.size(), chunks);
        for (std::size_t k = 0; k < chunks; ++k) EXPECT_EQ(steps.turns[k], k % threads) << "chunk " << k;
    }
}

// Each way a copy can stop, on four threads: it returns (no thread left waiting for a turn) and
// names the cause; a failed write leaves the system's error.
TEST(RangeCopy, WhateverStopsTheCopyStopsEveryThreadAndSaysWhy) {
    const std::size_t frames = 40000, frameBytes = 4;
    const std::string input = Pattern(frames * frameBytes);
    auto plan = [&](const Files& files) {
        RangeCopyPlan p;
        p.inFd = files.in, p.outFd = files.out, p.frames = frames, p.frameBytes = frameBytes;
        p.chunkFrames = 1000, p.threads = 4;
        return p;
    };
    {  // a step throws at the sixth chunk's turn
        Files files(input);
        Invert steps;
        steps.throwAt = 5;
        const RangeCopyEnd end = CopyRanges(plan(files), steps, {});
        ASSERT_TRUE(end.failure);
        EXPECT_THROW(std::rethrow_exception(end.failure), std::runtime_error);
        EXPECT_EQ(steps.turns.size(), 5u);
    }
    {  // the output cannot be written
        Files files(input, O_RDONLY | O_CREAT);
        Invert steps;
        const RangeCopyEnd end = CopyRanges(plan(files), steps, {});
        EXPECT_EQ(end.writeError, EBADF);
        EXPECT_FALSE(end.whole());
    }
    {  // the input ends before its frames
        Files files(input.substr(0, input.size() / 2 + 3));
        Invert steps;
        const RangeCopyEnd end = CopyRanges(plan(files), steps, {});
        EXPECT_TRUE(end.inputEnded);
        EXPECT_FALSE(end.whole());
    }
    {  // the caller asks to stop (Ctrl-C)
        Files files(input);
        Invert steps;
        const RangeCopyEnd end = CopyRanges(plan(files), steps, [](uint64_t done) { return done < 8000; });
        EXPECT_TRUE(end.stopped);
        EXPECT_LT(steps.turns.size(), 40u);
    }
}

}  // namespace
}  // namespace polflip::host
