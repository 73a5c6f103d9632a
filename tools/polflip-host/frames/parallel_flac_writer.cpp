/*
 * Submit copies the caller's frames into ranges of a fixed length, encoder threads turn the queued
 * ranges into FLAC frames in memory, and one writer thread sums each range's samples and puts its
 * frames into the file in the stream's order. Ranges go round from `free_` through `filling_` and
 * `queued_` and back once written, under `mutex_`, with `changed_` as the wake-up. The file's
 * header is libsndfile's own, written by the constructor's request. Finish must come before Seal:
 * it queues the last range and joins the threads, whose totals Seal then puts into STREAMINFO.
 */
#include "frames/parallel_flac_writer.h"

#include <FLAC/stream_encoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frames/flac_frame_number.h"
#include "frames/worker_thread.h"

namespace polflip::host {

namespace {

// libsndfile's encoder: its default compression level, no other setting changed.
constexpr unsigned kCompressionLevel = 5;
// FLAC blocks per range: large enough that an encoder's start costs little, small enough that
// every encoder has ranges to take.
constexpr std::size_t kBlocksPerRange = 32;
// STREAMINFO's body begins after "fLaC" and its block's own header.
constexpr off_t kStreamInfo = 8;

int BitsOf(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        default: return 0;
    }
}

// Goes on after a short write. A write that moves nothing is made EIO, so that `errno` holds a
// reason whenever this returns false.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t count, uint64_t at) {
    while (count > 0) {
        const ssize_t put = pwrite(fd, bytes, count, off_t(at));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        bytes += put, count -= std::size_t(put), at += uint64_t(put);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* bytes, std::size_t count, uint64_t at) {
    while (count > 0) {
        const ssize_t got = pread(fd, bytes, count, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file ended before `count` bytes, for which pread sets no `errno`.
            if (got == 0) errno = EIO;
            return false;
        }
        bytes += got, count -= std::size_t(got), at += uint64_t(got);
    }
    return true;
}

}  // namespace

struct ParallelFlacWriter::Range {
    std::unique_ptr<int32_t[]> samples;  // interleaved, right-justified, as the encoder takes them
    std::size_t frames = 0;
    uint64_t index = 0;
    std::vector<unsigned char> encoded;  // its FLAC frames, numbered in the stream
    // The minimum starts at the largest value STREAMINFO's 24-bit field can hold, so the first
    // frame's size replaces it.
    uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
    bool filled = false;  // in line for an encoder, or taken by one
    bool done = false;    // encoded
    bool ok = true;
    uint32_t number = 0;  // the stream's number of the next frame the encoder writes
};

// Only a regular file will do, since the header is read back and frames are written at offsets.
// The least length comes to 2 * 32 * 4096 = 262,144 frames.
bool ParallelFlacWriter::Suits(const SF_INFO& info, int fd, uint64_t frames, unsigned encoders) {
    struct stat target {};
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || BitsOf(info) == 0 || info.channels < 1 ||
        info.channels > 8 || encoders < 2 || fd < 0 || fstat(fd, &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    // The block size of libFLAC's level is 4096 frames; two ranges at least.
    return frames >= 2 * kBlocksPerRange * 4096;
}

ParallelFlacWriter::ParallelFlacWriter(SNDFILE* file, int fd, const SF_INFO& info, std::size_t blockFrames,
                                       unsigned encoders)
    : fd_(fd), channels_(info.channels), bits_(BitsOf(info)), rate_(info.samplerate), md5_(bits_) {
    struct stat before {};
    // Each early return here comes before `ready_` is set and before a thread starts. The file
    // must be empty, so that what is read back below is the header libsndfile writes next.
    if (fstat(fd, &before) != 0 || before.st_size != 0) return;
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    struct stat after {};
    unsigned char head[4 + 4 + 34];
    if (fstat(fd, &after) != 0 || uint64_t(after.st_size) < sizeof head || !ReadAll(fd, head, sizeof head, 0)) return;
    // "fLaC", then STREAMINFO (type 0, 34 bytes) with no frames yet.
    const unsigned char* body = head + kStreamInfo;
    const unsigned minBlock = unsigned(body[0]) << 8 | body[1], maxBlock = unsigned(body[2]) << 8 | body[3];
    // The stream's length is a 36-bit number: the low four bits of byte 13, then bytes 14 to 17.
    // The high bits of byte 13 belong to the sample size.
    const uint64_t total = (uint64_t(body[13] & 0x0F) << 32) | uint64_t(body[14]) << 24 | uint64_t(body[15]) << 16 |
                           uint64_t(body[16]) << 8 | body[17];
    if (std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0 || head[5] != 0 || head[6] != 0 || head[7] != 34 ||
        minBlock != maxBlock || minBlock < 16 || total != 0)
        return;
    blockSize_ = minBlock;
    headerBytes_ = uint64_t(after.st_size);
    at_ = headerBytes_;
    // With 4096-frame blocks a range is 131,072 frames. A whole number of blocks matters: only
    // then can EncodeRange work out a range's first frame number from its index.
    rangeFrames_ = kBlocksPerRange * blockSize_;

    staging_.capacityFrames = blockFrames;
    // One staging block is enough, because Submit has copied its samples out by the time it
    // returns.
    staging_.bytes = BlockPool::Take(nullptr, blockFrames * std::size_t(channels_) * sizeof(int32_t));
    // Each encoder has one range in hand and one waiting; one more fills while the writer writes.
    const std::size_t count = std::size_t(encoders) + 3;
    for (std::size_t i = 0; i < count; ++i) {
        ranges_.push_back(std::make_unique<Range>());
        ranges_.back()->samples.reset(new int32_t[rangeFrames_ * std::size_t(channels_)]);
        free_.push_back(ranges_.back().get());
    }
    ready_ = true;
    // The threads start last, as they use the ranges and the sizes set above at once.
    for (unsigned i = 0; i < encoders; ++i) encoders_.push_back(StartWorkerThread([this] { Encode(); }));
    writer_ = StartWorkerThread([this] { Write(); });
}

ParallelFlacWriter::~ParallelFlacWriter() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Without a Finish before it, this drops the ranges not yet written; after one, the
        // threads are joined already and there is nothing left to stop.
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : encoders_)
        if (thread.joinable()) thread.join();
    if (writer_.joinable()) writer_.join();
}

void ParallelFlacWriter::Fail(int error) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The first failure's error is the one kept; a later one on another thread does not
        // replace it.
        if (!failed_) systemError_ = error;
        failed_ = true;
    }
    changed_.notify_all();
}

FrameBlock* ParallelFlacWriter::Free() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_ || stopped_ ? nullptr : &staging_;
}

// `filling_` is not in the queue while it is being filled, so its samples are copied without the
// lock. After a failure the rest of the block is dropped, and Free then returns null.
void ParallelFlacWriter::Submit(FrameBlock* block) {
    const std::size_t channels = std::size_t(channels_);
    const int shift = 32 - bits_;
    const int32_t* from = reinterpret_cast<const int32_t*>(block->bytes.get());
    for (std::size_t left = block->frames; left > 0;) {
        if (!filling_) {
            std::unique_lock<std::mutex> lock(mutex_);
            // This wait bounds the memory: when the encoders or the writer fall behind, the caller
            // is held here until a range has been written.
            changed_.wait(lock, [&] { return failed_ || stopped_ || !free_.empty(); });
            if (failed_ || stopped_) return;
            filling_ = free_.back();
            free_.pop_back();
            filling_->frames = 0;
            filling_->index = nextIndex_++;
        }
        // With ranges of 131,072 frames and blocks of 50,000, the third block puts 31,072 frames
        // into the first range and 18,928 into the next.
        const std::size_t n = std::min(left, rangeFrames_ - filling_->frames);
        int32_t* to = filling_->samples.get() + filling_->frames * channels;
        // Undoes the left justification: a 16-bit sample held as 65536 goes to the encoder as 1.
        for (std::size_t i = 0; i < n * channels; ++i) to[i] = from[i] >> shift;
        from += n * channels, left -= n;
        filling_->frames += n;
        if (filling_->frames == rangeFrames_) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                filling_->filled = true;
                queued_.push_back(std::exchange(filling_, nullptr));
            }
            changed_.notify_all();
        }
    }
}

bool ParallelFlacWriter::Finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The last range may be shorter than the others. One without frames gives its index back,
        // because Write ends only when it has written `nextIndex_` ranges.
        if (filling_ && filling_->frames > 0) filling_->filled = true, queued_.push_back(filling_);
        else if (filling_) free_.push_back(filling_), --nextIndex_;
        filling_ = nullptr;
        // Set under the same lock as the last queueing, so no encoder can see the end and an empty
        // queue while that range is still to come.
        ended_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : encoders_)
        if (thread.joinable()) thread.join();
    if (writer_.joinable()) writer_.join();
    // Read without the lock, which is enough once the threads that could set it are joined.
    return !failed_;
}

namespace {

// Where an encoder's frames go: renumbered into the range's bytes, their sizes noted.
struct FrameSink {
    std::vector<unsigned char>* encoded;
    uint32_t number;
    uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
    bool ok = true;
};

FLAC__StreamEncoderWriteStatus WriteFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t, void* context) {
    auto* sink = static_cast<FrameSink*>(context);
    if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // the encoder's own header
    const std::size_t before = sink->encoded->size();
    try {
        sink->ok = AppendRenumberedFlacFrame(buffer, bytes, sink->number, *sink->encoded);
    } catch (...) {
        sink->ok = false;
    }
    if (!sink->ok) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    // Measured from what was appended and not taken from `bytes`: a frame's number is coded in a
    // varying number of bytes, so renumbering can change the frame's length.
    const uint32_t size = uint32_t(sink->encoded->size() - before);
    sink->minFrame = std::min(sink->minFrame, size);
    sink->maxFrame = std::max(sink->maxFrame, size);
    ++sink->number;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

bool ParallelFlacWriter::EncodeRange(Range& range, void* handle) {
    auto* encoder = static_cast<FLAC__StreamEncoder*>(handle);
    range.encoded.clear();
    // Every range before this one holds 32 whole blocks, so range 3 starts at frame 96.
    FrameSink sink{&range.encoded, uint32_t(range.index * kBlocksPerRange)};
    // The settings are made anew for each range, because finishing the encoder puts them back to
    // its defaults.
    bool ok = FLAC__stream_encoder_set_channels(encoder, unsigned(channels_)) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, unsigned(bits_)) &&
              FLAC__stream_encoder_set_sample_rate(encoder, unsigned(rate_)) &&
              FLAC__stream_encoder_set_compression_level(encoder, kCompressionLevel) &&
              FLAC__stream_encoder_set_blocksize(encoder, blockSize_) &&
              FLAC__stream_encoder_init_stream(encoder, WriteFrame, nullptr, nullptr, nullptr, &sink) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok) ok = FLAC__stream_encoder_process_interleaved(encoder, range.samples.get(), unsigned(range.frames));
    // Called even when a step before it failed, to make the encoder ready for another start. It
    // also sends out the last short block (10,000 frames leave one of 1808 after two of 4096), so
    // the sink is read only afterwards.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    range.minFrame = sink.minFrame;
    range.maxFrame = sink.maxFrame;
    return ok && sink.ok && !range.encoded.empty();
}

void ParallelFlacWriter::Encode() {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    // The failure is set before the loop, whose first wait then sees it and leaves without using
    // the null encoder.
    if (!encoder) Fail(ENOMEM);
    for (;;) {
        Range* range = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return failed_ || stopped_ || ended_ || !queued_.empty(); });
            // `ended_` alone does not stop an encoder: the ranges still queued are taken first.
            if (failed_ || stopped_ || queued_.empty()) break;
            range = queued_.front();
            queued_.pop_front();
        }
        bool ok = false;
        try {
            ok = EncodeRange(*range, encoder);
        } catch (...) {
            ok = false;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // A failed range is marked done too; Write, which waits for it, turns `ok` being false
            // into the failure.
            range->ok = ok;
            range->done = true;
        }
        changed_.notify_all();
    }
    if (encoder) FLAC__stream_encoder_delete(encoder);
}

// The ranges in order: each one's samples into the MD5 as soon as it is filled, while the
// encoders work on it and the ranges after it; its frames after the ones before once encoded.
void ParallelFlacWriter::Write() {
    const std::size_t channels = std::size_t(channels_);
    for (;;) {
        Range* range = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Ranges are reused in any order, so the next one is looked up by its index. Call it
            // with the mutex held.
            auto next = [&] {
                for (const auto& r : ranges_)
                    if (r->filled && r->index == writtenRanges_) return r.get();
                return static_cast<Range*>(nullptr);
            };
            changed_.wait(lock,
                          [&] { return failed_ || stopped_ || next() || (ended_ && writtenRanges_ == nextIndex_); });
            range = next();
            if (failed_ || stopped_ || !range) break;
        }
        // Done without the lock while an encoder may be reading the same samples: neither changes
        // them, and the range is not reused before it is freed below.
        md5_.Add(range->samples.get(), range->frames * channels);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return failed_ || stopped_ || range->done; });
            if (failed_ || stopped_) break;
        }
        if (!range->ok) {
            Fail(EIO);
            break;
        }
        if (!WriteAll(fd_, range->encoded.data(), range->encoded.size(), at_)) {
            Fail(errno);
            break;
        }
        // The position and totals belong to this thread until Finish has joined it, so they need
        // no lock.
        at_ += range->encoded.size();
        samples_ += range->frames;
        minFrame_ = std::min(minFrame_, range->minFrame);
        maxFrame_ = std::max(maxFrame_, range->maxFrame);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Cleared before the range is free again; a `done` left set would make its next
            // contents look encoded at once.
            range->done = range->filled = false;
            ++writtenRanges_;
            free_.push_back(range);
        }
        changed_.notify_all();
    }
}

bool ParallelFlacWriter::Seal() {
    // A stream without samples keeps the header as libsndfile wrote it.
    if (failed_ || samples_ == 0) return !failed_;
    unsigned char body[34];
    if (!ReadAll(fd_, body, sizeof body, kStreamInfo)) {
        systemError_ = errno;
        return false;
    }
    // Sizes go in as three bytes, the highest first: a largest frame of 14,000 bytes (0x36B0) is
    // stored as 00 36 B0.
    body[4] = uint8_t(minFrame_ >> 16), body[5] = uint8_t(minFrame_ >> 8), body[6] = uint8_t(minFrame_);
    body[7] = uint8_t(maxFrame_ >> 16), body[8] = uint8_t(maxFrame_ >> 8), body[9] = uint8_t(maxFrame_);
    // The upper four bits are part of the sample size and are kept; the lower four take bits 32 to
    // 35 of the length.
    body[13] = uint8_t((body[13] & 0xF0) | ((samples_ >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) body[14 + i] = uint8_t(samples_ >> (8 * (3 - i)));
    const std::array<unsigned char, 16> md5 = md5_.Digest();
    std::copy(md5.begin(), md5.end(), body + 18);
    if (!WriteAll(fd_, body, sizeof body, kStreamInfo)) {
        systemError_ = errno;
        return false;
    }
    return true;
}

}  // namespace polflip::host
