// The least code that does polflip-host's whole job on a FLAC file, as a yardstick for it,
// with libFLAC directly: decodes IN, negates every sample of both channels (the most negative
// value becoming the largest positive one, as the host does), encodes OUT at compression
// level 5 with an empty comment block, which is the stream the host writes through libsndfile
// for an input without comments.
//   flac_floor [pipe] IN.flac OUT.flac
// pipe: the decoder and the encoder on two threads, blocks handed over through a ring.
// SYNC=1 ends as the host ends a file it writes: flushed to disk, the folder flushed (the
// rename is left out).
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Length of each channel's buffer in samples. FLAC block sizes stop at 65535, so a valid block
// fits; OnFrame checks before it writes.
constexpr unsigned kMaxBlock = 65536;
constexpr std::size_t kRing = 8;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "flac_floor: %s\n", what.c_str());
    std::exit(1);
}

// State shared by the decoder's callbacks, main and, in the pipelined form, the encoding thread.
// StartEncoder fills it from the stream info before the first frame arrives. A ring slot and its
// length belong to the decoding thread until `head` passes them, then to the encoding thread until
// `tail` does.
struct Job {
    const char* out = nullptr;
    bool pipe = false;
    FLAC__StreamEncoder* encoder = nullptr;
    unsigned channels = 0;
    FLAC__int32 lowest = 0, highest = 0;
    std::vector<std::vector<FLAC__int32>> scratch;  // the plain form's block
    // The pipelined form's ring.
    std::vector<std::vector<std::vector<FLAC__int32>>> slots;
    std::vector<unsigned> lengths;
    // Running counts of blocks, reduced modulo kRing only to pick a slot. Equal counts mean an
    // empty ring, and a difference of kRing a full one, so neither state can be taken for the
    // other.
    std::size_t head = 0, tail = 0;
    bool done = false, failed = false;
    std::mutex m;
    std::condition_variable cv;

    // The lowest value has no positive counterpart in the same width: at 16 bits, -32768 would
    // become 32768, so it becomes 32767 instead.
    void Negate(const FLAC__int32* const in[], std::vector<std::vector<FLAC__int32>>& out, unsigned n) const {
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned i = 0; i < n; ++i) out[c][i] = in[c][i] == lowest ? highest : -in[c][i];
    }
    // Expects `channels` to be at most 8, which StartEncoder enforces, and the first n samples of
    // each vector to be filled; the rest is stale data from longer blocks.
    bool Encode(const std::vector<std::vector<FLAC__int32>>& block, unsigned n) {
        const FLAC__int32* pointers[8];
        for (unsigned c = 0; c < channels; ++c) pointers[c] = block[c].data();
        return FLAC__stream_encoder_process(encoder, pointers, n);
    }
};

void StartEncoder(Job& job, const FLAC__StreamMetadata_StreamInfo& info) {
    job.channels = info.channels;
    if (job.channels > 8) Die("too many channels");
    // At 16 bits this gives -32768 and 32767.
    job.lowest = -(FLAC__int32(1) << (info.bits_per_sample - 1)), job.highest = -job.lowest - 1;
    // The settings have to be made before the init call below; libFLAC refuses them once the
    // encoder is running.
    job.encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(job.encoder, info.channels);
    FLAC__stream_encoder_set_bits_per_sample(job.encoder, info.bits_per_sample);
    FLAC__stream_encoder_set_sample_rate(job.encoder, info.sample_rate);
    FLAC__stream_encoder_set_compression_level(job.encoder, 5);
    // A total of 0 in the stream info means the length is unknown, so no estimate is given.
    if (info.total_samples) FLAC__stream_encoder_set_total_samples_estimate(job.encoder, info.total_samples);
    // The encoder does not own the metadata and uses it until it is finished, so the array is
    // static to outlive this function.
    static FLAC__StreamMetadata* metadata[1] = {FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)};
    FLAC__stream_encoder_set_metadata(job.encoder, metadata, 1);
    if (FLAC__stream_encoder_init_file(job.encoder, job.out, nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        Die("cannot start the encoder");
    job.scratch.assign(job.channels, std::vector<FLAC__int32>(kMaxBlock));
    if (job.pipe) {
        // Allocated once at full size, so no block allocates later. For stereo that is 8 slots of
        // 2 x 65536 samples of 4 bytes, 4 MiB.
        job.slots.assign(kRing, job.scratch);
        job.lengths.assign(kRing, 0);
    }
}

FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* context) {
    Job& job = *static_cast<Job*>(context);
    const unsigned n = frame->header.blocksize;
    if (n > kMaxBlock) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (!job.pipe) {
        job.Negate(buffer, job.scratch, n);
        return job.Encode(job.scratch, n) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                          : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::unique_lock<std::mutex> lock(job.m);
    // Holds the decoder back while all eight slots wait to be encoded, for instance with head 8
    // and tail 0.
    job.cv.wait(lock, [&] { return job.head - job.tail < kRing; });
    const std::size_t slot = job.head % kRing;
    lock.unlock();
    // Runs without the lock so that encoding can go on meanwhile. The slot is still out of the
    // encoding thread's reach because `head` has not moved. The samples must be taken now, since
    // the decoder's buffers are only lent for this callback.
    job.Negate(buffer, job.slots[slot], n);
    lock.lock();
    // Raising `head` under the lock hands over the slot, so its samples and length must be
    // complete by then.
    job.lengths[slot] = n, ++job.head;
    job.cv.notify_all();
    return job.failed ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        StartEncoder(*static_cast<Job*>(context), metadata->data.stream_info);
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void*) {
    // Ends the run at the first damaged frame; libFLAC would otherwise look for the next frame and
    // carry on.
    Die(std::string("decoding: ") + FLAC__StreamDecoderErrorStatusString[status]);
}

void EncodeInLine(Job& job) {
    for (;;) {
        std::unique_lock<std::mutex> lock(job.m);
        job.cv.wait(lock, [&] { return job.head != job.tail || job.done; });
        // Reached with an empty ring only once `done` is set. Blocks still queued at that point
        // are encoded first.
        if (job.head == job.tail) return;
        const std::size_t slot = job.tail % kRing;
        lock.unlock();
        if (!job.Encode(job.slots[slot], job.lengths[slot])) job.failed = true;
        lock.lock();
        // Only now may the decoder refill the slot. This also happens after a failed block, so the
        // decoder is not left waiting on a full ring.
        ++job.tail;
        job.cv.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Job job;
    int first = 1;
    if (argc == 4 && std::string(argv[1]) == "pipe") job.pipe = true, first = 2;
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: flac_floor [pipe] IN.flac OUT.flac\n");
        return 2;
    }
    job.out = argv[first + 1];
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (FLAC__stream_decoder_init_file(decoder, argv[first], OnFrame, OnMetadata, OnError, &job) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        Die("cannot start the decoder");
    // Reading the metadata first makes OnMetadata create the encoder and the ring, both of which
    // must exist before the encoding thread starts.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !job.encoder) Die("no stream info");
    std::thread encoder;
    if (job.pipe) encoder = std::thread([&] { EncodeInLine(job); });
    if (!FLAC__stream_decoder_process_until_end_of_stream(decoder)) Die("decoding");
    if (job.pipe) {
        {
            std::lock_guard<std::mutex> lock(job.m);
            // Set under the lock so that the change cannot fall between the encoding thread's test
            // and its wait, which would lose the wake-up.
            job.done = true;
        }
        job.cv.notify_all();
        // The encoder is used by one thread at a time: the other thread must have ended before
        // main finishes it.
        encoder.join();
    }
    if (job.failed) Die("encoding");
    FLAC__stream_decoder_delete(decoder);
    // Encodes the samples still held back for a last, shorter block and completes the stream info,
    // so a failure here means an incomplete file.
    if (!FLAC__stream_encoder_finish(job.encoder)) Die("finishing the encoder");
    FLAC__stream_encoder_delete(job.encoder);
    if (std::getenv("SYNC")) {
        const std::string out = job.out;
        const std::size_t slash = out.rfind('/');
        // The file comes first, then its folder: "a/b.flac" gives "a/", and a bare name gives ".".
        for (const std::string& name :
             {out, slash == std::string::npos ? std::string(".") : out.substr(0, slash + 1)}) {
            // The encoder has closed its own file by now, so it is reopened by name. A read-only
            // descriptor is enough for fsync.
            const int fd = open(name.c_str(), O_RDONLY);
            if (fd < 0 || fsync(fd)) Die("fsync " + name);
            close(fd);
        }
    }
    return 0;
}
