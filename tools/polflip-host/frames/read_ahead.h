// A file's frames read ahead on a thread of its own, in large blocks, while the stream loop
// works on the blocks read before. From construction to destruction that thread alone uses the
// file: the caller touches it again only after the ReadAhead is gone. With no blocks in line
// there is no thread: each block is read when it is asked for, on the caller's thread (a batch
// whose files fill the cores gains nothing from handing blocks between threads).
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <thread>

#include "frames/block_ring.h"
#include "frames/flac_md5.h"
#include "frames/frame_io.h"

namespace polflip::host {

class ReadAhead {
public:
    // `blocks` in line (0: read on the caller's thread), their memory from `pool` when not null.
    // A FLAC file read in libsndfile's integer form may come with the check of its MD5: its
    // samples are summed as they are read, and at their end a mismatch stops the reading.
    ReadAhead(SNDFILE* file, const FrameForm& form, std::size_t blockFrames, std::size_t blocks,
              BlockPool* pool = nullptr, std::optional<FlacMd5Check> md5 = std::nullopt);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block of frames in the file's order, in the form's bytes; null at the end of the
    // data or after a failure (then error() says it).
    const FrameBlock* Next();
    // Gives a block from Next back, to be read into again.
    void Done(const FrameBlock* block) { ring_.PutFree(const_cast<FrameBlock*>(block)); }
    // Why reading stopped before the end, e.g. "cannot read: ..."; empty at the end of the data.
    // Valid once Next has returned null.
    const std::string& error() const { return error_; }

private:
    void Run();
    // Fills `block` from the file; false once the data has ended or reading failed.
    bool ReadInto(FrameBlock& block);

    SNDFILE* file_;
    FrameForm form_;
    BlockRing ring_;
    bool inline_;
    std::optional<FlacMd5Check> md5_;
    uint64_t frames_ = 0;  // read so far
    bool ended_ = false;   // the caller's thread read to the end
    std::string error_;
    std::thread thread_;
};

}  // namespace polflip::host
