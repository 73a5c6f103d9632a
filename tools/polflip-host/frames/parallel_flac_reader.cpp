/*
 * Worker threads take ranges of the stream in order, run a libFLAC decoder over each and collect
 * its samples in blocks. Next walks the same ranges from the front, waits until the one at `head_`
 * is finished and hands out its blocks; Done puts a block back for the workers to refill. The
 * counters, block lists and stop flag are shared under `mutex_`, with `changed_` waking whoever
 * waits on them. An error stays with its range until Next reaches it, so the blocks before the
 * damaged range still come out.
 */
#include "frames/parallel_flac_reader.h"

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frames/worker_thread.h"

namespace polflip::host {

namespace {

// "fLaC", a STREAMINFO block marked last, its body: what each range's decoder is given first.
constexpr std::size_t kPrefixBytes = 4 + 4 + 34;

std::string StatusInWords(FLAC__StreamDecoderErrorStatus status) {
    switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "the FLAC decoder lost the stream's sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a FLAC frame's header is damaged";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a FLAC frame does not match its CRC";
        default: return "the FLAC decoder met an undecodable stream";
    }
}

}  // namespace

// A worker sets `done` under the mutex as its last step, and Next looks at `error` and the blocks
// only after that; this is why `error` can be written without the lock.
struct ParallelFlacReader::Range {
    FlacRange span;
    std::vector<FrameBlock*> blocks;  // decoded, in order
    bool done = false;
    std::string error;
};

struct ParallelFlacReader::Decoding {
    ParallelFlacReader* reader;
    Range* range;
    std::size_t index;
    unsigned char prefix[kPrefixBytes];
    // Counts the 42 prefix bytes as well: for a range at byte 1000, `at` 50 means that file byte
    // 1008 comes next.
    uint64_t at = 0;       // bytes given to the decoder
    uint64_t decoded = 0;  // frames of the range decoded
    uint64_t lastEnd = 0;  // the decoder's position after the frame before
    FrameBlock* block = nullptr;
    std::string error;

    bool complete() const { return decoded == range->span.frames; }

    // A return of 0 ends the stream for the decoder, whether the range is used up, its frames are
    // all in or a read failed; DecodeRange tells these apart by `error` and complete().
    std::size_t Read(unsigned char* into, std::size_t wanted) {
        std::size_t given = 0;
        if (at < kPrefixBytes) {
            given = std::min<std::size_t>(wanted, kPrefixBytes - at);
            std::memcpy(into, prefix + at, given);
            at += given;
            return given;
        }
        // Once its frames are in, what follows the last frame (a tag, say) is not the stream's.
        if (complete()) return 0;
        const uint64_t from = range->span.at + (at - kPrefixBytes);
        if (from >= range->span.end) return 0;
        wanted = std::size_t(std::min<uint64_t>(wanted, range->span.end - from));
        for (;;) {
            // pread takes its own offset, so the workers share one descriptor without moving each
            // other's position.
            const ssize_t got = pread(reader->fd_, into, wanted, off_t(from));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                Fail(std::string("cannot read it: ") + std::strerror(errno));
                return 0;
            }
            at += uint64_t(got);
            return std::size_t(got);
        }
    }

    bool Write(const FLAC__Frame& frame, const FLAC__int32* const channels[], uint64_t position) {
        const FlacStream& stream = reader->stream_;
        const FLAC__FrameHeader& header = frame.header;
        // The frames before the range all have the stream's block size, so with 4096-sample blocks
        // a range at frame 10 starts at sample 40960.
        const uint64_t first = range->span.firstFrame * stream.blockSize;
        const uint64_t frames = header.blocksize;
        // The frame must begin exactly where the one before ended. One shorter than the block size
        // is accepted only when it completes the range, and none may run past the range's count.
        if (header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ||
            header.number.sample_number != first + decoded || int(header.channels) != stream.channels ||
            int(header.bits_per_sample) != stream.bits || decoded + frames > range->span.frames ||
            (decoded + frames < range->span.frames && frames != stream.blockSize)) {
            Fail("a FLAC frame is out of its place in the stream");
            return false;
        }
        // libFLAC fills a frame missing from the stream with silence of its own, which takes
        // none of the stream's bytes.
        if (position <= lastEnd) {
            Fail("a FLAC frame is missing before byte " +
                 std::to_string(range->span.at + (position > kPrefixBytes ? position - kPrefixBytes : 0)));
            return false;
        }
        lastEnd = position;
        const std::size_t count = std::size_t(stream.channels);
        // A 16-bit sample of 1 is shifted by 16 and becomes 65536. The shift is made on the
        // unsigned value because the sample may be negative.
        const unsigned shift = 32 - unsigned(stream.bits);
        // A frame may straddle blocks: with room for 1000 left, a frame of 4096 samples puts 1000
        // there and takes another block for the rest.
        for (std::size_t done = 0; done < frames;) {
            if (!block || block->frames == block->capacityFrames) {
                block = reader->TakeBlock(index);
                // Null means the reader has stopped; the error DecodeRange then sets goes unread,
                // as Next returns null first.
                if (!block) return false;
            }
            const std::size_t n = std::min<std::size_t>(frames - done, block->capacityFrames - block->frames);
            int32_t* out = reinterpret_cast<int32_t*>(block->bytes.get()) + block->frames * count;
            for (std::size_t c = 0; c < count; ++c) {
                const FLAC__int32* in = channels[c] + done;
                for (std::size_t i = 0; i < n; ++i) out[i * count + c] = int32_t(uint32_t(in[i]) << shift);
            }
            block->frames += n;
            done += n;
        }
        decoded += frames;
        return true;
    }

    void Error(FLAC__StreamDecoderErrorStatus status, uint64_t position) {
        if (complete()) return;
        const uint64_t byte = range->span.at + (position > kPrefixBytes ? position - kPrefixBytes : 0);
        Fail(StatusInWords(status) + " (near byte " + std::to_string(byte) + ")");
    }

    // Keeps the first reason, so that what the decoder reports afterwards does not hide a failed
    // read.
    void Fail(const std::string& why) {
        if (error.empty()) error = why;
    }

    // The decoder's callbacks; nothing may be thrown through the decoder.
    static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* self) {
        *bytes = static_cast<Decoding*>(self)->Read(buffer, *bytes);
        return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // libFLAC needs this callback to work out the decode position that OnWrite and OnError ask
    // for. The prefix is included, since to the decoder it is part of the stream.
    static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<Decoding*>(self)->at;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
        auto* decoding = static_cast<Decoding*>(self);
        FLAC__uint64 position = 0;
        FLAC__stream_decoder_get_decode_position(decoder, &position);
        try {
            if (decoding->Write(*frame, buffer, position)) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        } catch (...) {
            decoding->Fail("out of memory");
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    static void OnError(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status, void* self) {
        FLAC__uint64 position = 0;
        FLAC__stream_decoder_get_decode_position(decoder, &position);
        static_cast<Decoding*>(self)->Error(status, position);
    }
};

std::unique_ptr<ParallelFlacReader> ParallelFlacReader::Open(int fd, int channels, int bits, std::size_t blockFrames,
                                                             unsigned threads, BlockPool* pool) {
    if (fd < 0 || threads < 2 || blockFrames == 0) return nullptr;
    const std::optional<FlacStream> stream = ReadFlacStream(fd);
    if (!stream || stream->channels != channels || stream->bits != bits || stream->frames <= blockFrames)
        return nullptr;
    // Ranges of about nine tenths of a block, so that most decode into one block.
    const uint64_t audio = stream->end - stream->audioAt;
    // For 100,000,000 bytes of audio, 10,000,000 frames and blocks of 65536 this gives 589,824
    // bytes. The divisor is not 0, as `frames` was found larger than `blockFrames`.
    const uint64_t rangeBytes = uint64_t(double(audio) * 0.9 * double(blockFrames) / double(stream->frames));
    std::vector<FlacRange> ranges = SplitFlacStream(fd, *stream, rangeBytes);
    if (ranges.size() < 2) return nullptr;
    return std::unique_ptr<ParallelFlacReader>(
        new ParallelFlacReader(fd, *stream, std::move(ranges), blockFrames, threads, pool));
}

// `threads_` is declared before `mostBlocks_`, so it is set when the bound is worked out: 4
// threads give 7 blocks. `fd` is not closed here and must stay open until the workers are joined.
ParallelFlacReader::ParallelFlacReader(int fd, const FlacStream& stream, std::vector<FlacRange> ranges,
                                       std::size_t blockFrames, unsigned threads, BlockPool* pool)
    : fd_(fd),
      stream_(stream),
      blockFrames_(blockFrames),
      pool_(pool),
      threads_(std::min<unsigned>(threads, unsigned(ranges.size()))),
      mostBlocks_(std::size_t(threads_) + 3) {
    for (const FlacRange& span : ranges) {
        ranges_.push_back(std::make_unique<Range>());
        ranges_.back()->span = span;
    }
    for (unsigned i = 0; i < threads_; ++i) workers_.push_back(StartWorkerThread([this] { Decode(); }));
}

ParallelFlacReader::~ParallelFlacReader() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

FrameBlock* ParallelFlacReader::TakeBlock(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The range at `head_` may go past the bound. Next waits for that range to finish, so if later
    // ranges held all the blocks, it and the worker would otherwise wait for each other for ever.
    changed_.wait(lock, [&] { return stopped_ || !free_.empty() || blocks_.size() < mostBlocks_ || index == head_; });
    if (stopped_) return nullptr;
    FrameBlock* block = nullptr;
    if (!free_.empty()) {
        block = free_.back();
        free_.pop_back();
    } else {
        auto made = std::make_unique<FrameBlock>();
        made->capacityFrames = blockFrames_;
        made->bytes = BlockPool::Take(pool_, blockFrames_ * std::size_t(stream_.channels) * sizeof(int32_t));
        block = made.get();
        blocks_.push_back(std::move(made));
    }
    block->frames = 0;
    ranges_[index]->blocks.push_back(block);
    return block;
}

void ParallelFlacReader::Decode() {
    // Without a decoder each range taken fails, so that the reader never waits for it.
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // Each turn claims one index under the mutex, so no range is decoded twice. With 4 threads and
    // `head_` 0, ranges 0 to 4 may be taken, and range 5 waits until Next moves on.
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // No further ahead of the reader than a range a thread.
            changed_.wait(lock,
                          [&] { return stopped_ || nextRange_ >= ranges_.size() || nextRange_ <= head_ + threads_; });
            if (stopped_ || nextRange_ >= ranges_.size()) break;
            index = nextRange_++;
        }
        Range& range = *ranges_[index];
        try {
            if (decoder) DecodeRange(range, index, decoder);
            else range.error = "out of memory";
        } catch (...) {
            range.error = "out of memory";
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Set after a failure as well, or Next would wait for this range for ever.
            range.done = true;
        }
        changed_.notify_all();
    }
    if (decoder) FLAC__stream_decoder_delete(decoder);
}

void ParallelFlacReader::DecodeRange(Range& range, std::size_t index, void* handle) {
    auto* decoder = static_cast<FLAC__StreamDecoder*>(handle);
    Decoding decoding{this, &range, index, {}, 0, 0, 0, nullptr, {}};
    std::memcpy(decoding.prefix, "fLaC", 4);
    // The last-block flag with type 0, then the length 34 in three bytes: the decoder expects
    // audio right after the body, whatever other metadata the file holds.
    const unsigned char last[4] = {0x80, 0, 0, 34};
    std::memcpy(decoding.prefix + 4, last, 4);
    std::memcpy(decoding.prefix + 8, stream_.streamInfo, 34);
    if (FLAC__stream_decoder_init_stream(decoder, Decoding::OnRead, nullptr, Decoding::OnTell, nullptr, nullptr,
                                         Decoding::OnWrite, nullptr, Decoding::OnError,
                                         &decoding) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        range.error = "the FLAC decoder did not start";
        return;
    }
    // The result is not looked at: a failure shows in the message a callback left or in a count
    // that falls short.
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // Puts the decoder back to its uninitialised state, so that the worker can start it again for
    // its next range.
    FLAC__stream_decoder_finish(decoder);
    if (!decoding.error.empty()) range.error = decoding.error;
    else if (!decoding.complete())
        range.error = range.span.end == stream_.end
                          ? "the FLAC stream ends before the frames its STREAMINFO declares"
                          : "a FLAC frame is missing or damaged before byte " + std::to_string(range.span.end);
}

// Gives out blocks only of a finished range without an error, so no part of a damaged range
// reaches the caller. After the end or a failure it goes on returning null.
const FrameBlock* ParallelFlacReader::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_ || head_ == ranges_.size()) return nullptr;
        Range& range = *ranges_[head_];
        changed_.wait(lock, [&] { return stopped_ || range.done; });
        if (stopped_) return nullptr;
        if (!range.error.empty()) {
            why_ = range.error;
            error_ = "cannot read: " + why_;
            stopped_ = true;
            lock.unlock();
            changed_.notify_all();
            return nullptr;
        }
        if (headBlock_ < range.blocks.size()) return range.blocks[headBlock_++];
        // Moving `head_` lets a worker take a further range and frees the new head range from the
        // block bound, hence the wake-up.
        ++head_;
        headBlock_ = 0;
        changed_.notify_all();
    }
}

// A worker may refill the block as soon as it is on the free list, so the caller must have
// finished with its samples.
void ParallelFlacReader::Done(const FrameBlock* block) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(const_cast<FrameBlock*>(block));
    }
    changed_.notify_all();
}

}  // namespace polflip::host
