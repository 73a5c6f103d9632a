// A FLAC output encoded on several threads. The frames handed over are cut into ranges of whole
// FLAC blocks; each range is encoded by a libFLAC encoder of its own, set as libsndfile sets
// its encoder, its frames renumbered into their place in the stream; the ranges are written in
// order after the header that libsndfile wrote. The stream's frame sizes, length and MD5 go
// into that header last, after libsndfile has closed the file, so that the file holds what
// libsndfile's own single encoder would have written.
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frames/block_ring.h"
#include "frames/flac_md5.h"

namespace polflip::host {

class ParallelFlacWriter {
public:
    // Whether an output in `info` on `fd` can be written so: integer FLAC into a regular file,
    // of at least `frames` frames (short files cost more in threads than they save).
    static bool Suits(const SF_INFO& info, int fd, uint64_t frames, unsigned encoders);

    // `file`: open for writing FLAC, nothing written yet, its strings set; `fd`: a descriptor of
    // the same file. Has libsndfile write its header now; ready() tells whether it found it.
    // Frames are handed over as libsndfile's integer writes take them (left-justified).
    ParallelFlacWriter(SNDFILE* file, int fd, const SF_INFO& info, std::size_t blockFrames, unsigned encoders);
    // Stops without writing what is still in line (a failed or interrupted stream).
    ~ParallelFlacWriter();
    ParallelFlacWriter(const ParallelFlacWriter&) = delete;
    ParallelFlacWriter& operator=(const ParallelFlacWriter&) = delete;

    // False when libsndfile wrote no header of the expected form: the frames then go through
    // libsndfile, and nothing of this writer is used.
    bool ready() const { return ready_; }

    // A block to fill with up to capacityFrames frames; null once encoding or a write has failed.
    FrameBlock* Free();
    // Takes the filled block's frames (its `frames` set) into the ranges.
    void Submit(FrameBlock* block);
    // Encodes and writes what is in line and stops the threads; false when that failed, then
    // systemError() holds the system's error (0 when it gave none).
    bool Finish();
    int systemError() const { return systemError_; }
    // After libsndfile has closed the file: the header's frame sizes, length and MD5. False
    // when that write failed (systemError() says why).
    bool Seal();

private:
    struct Range;
    void Encode();
    void Write();
    bool EncodeRange(Range& range, void* encoder);
    void Fail(int error);

    int fd_;
    int channels_, bits_, rate_;
    unsigned blockSize_ = 0;  // frames of each FLAC block
    std::size_t rangeFrames_ = 0;
    bool ready_ = false;
    uint64_t headerBytes_ = 0;  // libsndfile's header: the frames follow it
    FrameBlock staging_;
    std::vector<std::unique_ptr<Range>> ranges_;
    Range* filling_ = nullptr;
    uint64_t nextIndex_ = 0;  // the index of the next range to fill

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Range*> free_;
    std::deque<Range*> queued_;   // filled, waiting for an encoder
    uint64_t writtenRanges_ = 0;  // ranges written, in order
    bool ended_ = false, stopped_ = false, failed_ = false;
    int systemError_ = 0;

    // The writing thread's own: where the next range goes and the stream's totals.
    uint64_t at_ = 0;
    uint64_t samples_ = 0;  // frames written
    uint32_t minFrame_ = 0xFFFFFF, maxFrame_ = 0;
    FlacMd5 md5_;

    std::vector<std::thread> encoders_;
    std::thread writer_;
};

}  // namespace polflip::host
