// The data of one file carried into another's by a few threads at once, each reading, changing
// and writing chunks of its own with pread and pwrite (chunk k on thread k mod N): no block is
// handed from one thread to another and no file position is shared. Each chunk is changed in
// place in three steps; the middle one runs for one chunk at a time, in the data's order (the
// plug-in takes a stream's frames one call at a time). The caller's thread is thread 0; the
// others start with the copy, never take the signals the caller watches (see worker_thread.h)
// and are gone when CopyRanges returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "frames/block_pool.h"

namespace polflip::host {

struct RangeCopyPlan {
    int inFd = -1;
    uint64_t inStart = 0;  // where the first frame's bytes are in the input
    int outFd = -1;
    uint64_t outStart = 0;  // where they go in the output
    uint64_t frames = 0;
    std::size_t frameBytes = 0;
    std::size_t chunkFrames = 0;  // frames a chunk (the last may be shorter)
    unsigned threads = 1;
    BlockPool* pool = nullptr;  // the chunks' memory, when not null
};

// What is done to a chunk's bytes between its read and its write, on the chunk's thread
// (`worker`, 0 to threads - 1; a worker does one chunk at a time).
class ChunkSteps {
public:
    virtual ~ChunkSteps() = default;
    virtual void Before(unsigned worker, const unsigned char* bytes, std::size_t frames) = 0;
    // One chunk at a time, in the order of the data.
    virtual void InTurn(unsigned worker, std::size_t frames) = 0;
    // Turns the chunk's bytes into the output's, in place.
    virtual void After(unsigned worker, unsigned char* bytes, std::size_t frames) = 0;
};

// How a copy ended: every frame written when nothing below is set.
struct RangeCopyEnd {
    int readError = 0;           // the system's error of a failed read
    bool inputEnded = false;     // the input ended before its frames
    int writeError = 0;          // the system's error of a failed write (ENOSPC, EFBIG, ...)
    bool stopped = false;        // `watch` asked to stop
    std::exception_ptr failure;  // what a step threw
    bool whole() const { return !readError && !inputEnded && !writeError && !stopped && !failure; }
};

// Copies plan.frames frames. `watch` is called on the caller's thread after each of its chunks
// with the frames written so far; the copy stops when it returns false. Steps must not share
// what they write but through InTurn.
RangeCopyEnd CopyRanges(const RangeCopyPlan& plan, ChunkSteps& steps, const std::function<bool(uint64_t)>& watch);

}  // namespace polflip::host
