/*
 * Runs libFLAC on a worker thread over a file that is still growing, and hands each decoded block
 * to the sink. The decoder pulls bytes through Read, which sleeps on the condition variable until
 * the writer reports growth, completion or a stop. The mutex guards the counter and the two flags;
 * the read position and sample buffer belong to the worker. The failure text is not locked, so it
 * is to be read after Finish has joined the worker.
 */
#include "frames/flac_follower.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frames/worker_thread.h"

namespace polflip::host {

namespace {

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self) {
    *bytes = static_cast<FlacFollower*>(self)->Read(buffer, *bytes);
    // A count of 0 stands for a true end, a stop and a read error alike; the last two are told
    // apart by the recorded reason and the stop flag.
    return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* self) {
    // Nothing may be thrown through the decoder.
    try {
        static_cast<FlacFollower*>(self)->Decoded(buffer, frame->header.blocksize, int(frame->header.channels),
                                                  int(frame->header.bits_per_sample));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (...) {
        static_cast<FlacFollower*>(self)->Failed("out of memory");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
}

// The decoder may carry on after such an error and still reach the end, but the recorded reason
// makes Finish return false.
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
    static_cast<FlacFollower*>(self)->Failed(std::string("the FLAC decoder met ") +
                                             FLAC__StreamDecoderErrorStatusString[status]);
}

}  // namespace

FlacFollower::FlacFollower(const std::string& path, Sink sink) : path_(path), sink_(std::move(sink)) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = std::string("cannot open it: ") + std::strerror(errno);
        return;
    }
    // The thread starts last, once the descriptor it reads is open. When opening fails there is no
    // thread, and Finish reports the stored reason.
    thread_ = StartWorkerThread([this] { Run(); });
}

FlacFollower::~FlacFollower() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    // The worker must be gone before the descriptor is closed, as it may still be reading from it.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

void FlacFollower::Grown() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A counter rather than a flag lets the reader see growth that came between its snapshot
        // and its wait.
        ++grown_;
    }
    changed_.notify_all();
}

bool FlacFollower::Finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        complete_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The join orders the worker's writes before this read, so no lock is needed.
    return why_.empty();
}

// What is in the file beyond what was read; while there is nothing and the writer has not
// finished, waits for it to write more. A read finds only whole bytes the writer has put there:
// the file's length moves past bytes once they are copied in.
std::size_t FlacFollower::Read(unsigned char* into, std::size_t wanted) {
    for (;;) {
        uint64_t seen = 0;
        bool complete = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) return 0;
            // Both values are taken before the read. Growth during the read then makes the wait
            // return at once instead of being missed, and an empty read counts as the end only if
            // the writer had already finished before it.
            seen = grown_, complete = complete_;
        }
        const ssize_t got = pread(fd_, into, wanted, off_t(at_));
        if (got > 0) {
            at_ += uint64_t(got);
            return std::size_t(got);
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Failed(std::string("cannot read it: ") + std::strerror(errno));
            return 0;
        }
        // Nothing more now: the end, once the writer has finished and nothing came after.
        if (complete) return 0;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || complete_ || grown_ != seen; });
    }
}

void FlacFollower::Decoded(const int32_t* const channels[], std::size_t frames, int count, int bits) {
    const std::size_t samples = frames * std::size_t(count);
    // The buffer grows only when a block needs more room, so blocks of equal size reuse it.
    if (capacity_ < samples) {
        interleaved_.reset(new int32_t[samples]);
        capacity_ = samples;
    }
    // At 16 bits the shift is 16, so a sample of 1 becomes 65536. The shift is done unsigned
    // because the samples can be negative.
    const int shift = 32 - bits;
    for (int c = 0; c < count; ++c) {
        const int32_t* in = channels[c];
        int32_t* out = interleaved_.get() + c;
        for (std::size_t i = 0; i < frames; ++i) out[i * std::size_t(count)] = int32_t(uint32_t(in[i]) << shift);
    }
    sink_(interleaved_.get(), frames, count);
}

void FlacFollower::Failed(const std::string& why) {
    // The first reason is kept, since later errors often follow from it.
    if (why_.empty()) why_ = why;
}

void FlacFollower::Run() {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) {
        Failed("out of memory");
        return;
    }
    // No seek, tell, length or end-of-file callbacks are given: the stream is read strictly
    // forward, with Read alone deciding where it ends.
    if (FLAC__stream_decoder_init_stream(decoder, ReadCallback, nullptr, nullptr, nullptr, nullptr, WriteCallback,
                                         nullptr, ErrorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        Failed("the FLAC decoder did not start");
    } else if (!FLAC__stream_decoder_process_until_end_of_stream(decoder)) {
        Failed(std::string("the FLAC decoder stopped: ") +
               FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)]);
    } else {
        // A stop looks like a normal end of stream to the decoder, so success here has to be
        // checked against the flag.
        bool stopped = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped = stopped_;
        }
        if (stopped) Failed("stopped before the end");
    }
    FLAC__stream_decoder_delete(decoder);
}

}  // namespace polflip::host
