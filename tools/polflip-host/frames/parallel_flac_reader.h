// A FLAC file's frames decoded on several threads: the stream is cut into ranges of whole
// frames (flac_ranges), each range decoded by a libFLAC decoder of its own, given the file's
// STREAMINFO and then the range's bytes; the blocks come out in the stream's order, in the form
// libsndfile's integer reads give (interleaved, left-justified 32-bit). Every frame must carry
// the number of its place and pass its CRC, and every range must give the frames its cut says:
// a damaged, cut short or joined file fails as it would in one decoder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frames/block_ring.h"
#include "frames/flac_ranges.h"

namespace polflip::host {

class ParallelFlacReader {
public:
    // A reader of the FLAC file open on `fd` (only read with pread), on `threads` threads, in
    // blocks of up to `blockFrames` frames from `pool`; null when the file cannot be cut (see
    // ReadFlacStream) or holds fewer than two blocks, or `channels` and `bits` (the sample size
    // libsndfile reads it in) are not the stream's.
    static std::unique_ptr<ParallelFlacReader> Open(int fd, int channels, int bits, std::size_t blockFrames,
                                                    unsigned threads, BlockPool* pool = nullptr);
    ~ParallelFlacReader();
    ParallelFlacReader(const ParallelFlacReader&) = delete;
    ParallelFlacReader& operator=(const ParallelFlacReader&) = delete;

    // The next block in the stream's order; null at the end or after a failure (error() says it).
    const FrameBlock* Next();
    // Gives a block from Next back.
    void Done(const FrameBlock* block);
    // Why reading stopped before the end ("cannot read: ..."); empty at the end of the stream.
    const std::string& error() const { return error_; }
    const std::string& why() const { return why_; }  // the same without "cannot read: "
    // The stream's frames as its STREAMINFO says.
    uint64_t frames() const { return stream_.frames; }

private:
    struct Range;
    struct Decoding;  // one range being decoded, for the decoder's callbacks

    ParallelFlacReader(int fd, const FlacStream& stream, std::vector<FlacRange> ranges, std::size_t blockFrames,
                       unsigned threads, BlockPool* pool);
    void Decode();
    void DecodeRange(Range& range, std::size_t index, void* decoder);
    // A block to fill for range `index`; null once stopped. The range Next waits for never waits
    // for a block; the others wait while the blocks in use reach the bound.
    FrameBlock* TakeBlock(std::size_t index);

    int fd_;
    FlacStream stream_;
    std::size_t blockFrames_;
    BlockPool* pool_;
    unsigned threads_;
    std::vector<std::unique_ptr<Range>> ranges_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<FrameBlock>> blocks_;
    std::vector<FrameBlock*> free_;
    std::size_t nextRange_ = 0;  // the next range a thread takes
    std::size_t head_ = 0;       // the range Next hands out
    std::size_t headBlock_ = 0;  // its next block
    bool stopped_ = false;
    std::string error_, why_;  // the consumer's own
    std::size_t mostBlocks_;
    std::vector<std::thread> workers_;
};

}  // namespace polflip::host
