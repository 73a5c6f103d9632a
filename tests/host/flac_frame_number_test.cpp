// A FLAC frame renumbered into another place of a stream, decoded by libFLAC: every number
// length the coding has (one to six bytes, and across each change of length), its CRCs right,
// its samples unchanged; bytes that are no whole fixed-blocksize frame are refused.
#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frames/flac_frame_number.h"

namespace polflip::host {
namespace {

// Encodes a short noise signal with libFLAC, keeps the metadata and frames apart, and has
// AppendRenumberedFlacFrame rebuild a stream with other frame numbers. A libFLAC decoder then
// reads that stream from memory, and its frame numbers, samples and error count are compared with
// what went in. A second test feeds bytes and a number that must be refused. The libFLAC callbacks
// share state through the context pointer, an Encoded or a Decoding that must outlive its encoder
// or decoder.
constexpr unsigned kBlock = 256;

struct Encoded {
    std::vector<unsigned char> header;               // "fLaC" and the metadata blocks
    std::vector<std::vector<unsigned char>> frames;  // one per block
};

FLAC__StreamEncoderWriteStatus Keep(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                    uint32_t samples, uint32_t, void* context) {
    auto* encoded = static_cast<Encoded*>(context);
    // libFLAC passes a sample count of 0 for metadata and hands over each audio frame whole, so
    // one call makes one entry in frames.
    if (samples == 0) encoded->header.insert(encoded->header.end(), buffer, buffer + bytes);
    else encoded->frames.emplace_back(buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Four blocks of stereo 16-bit noise, the last one short.
Encoded Encode(std::vector<int32_t>& samples) {
    // 868 stereo frames, 1736 values: blocks of 256, 256, 256 and 100.
    samples.resize((3 * kBlock + 100) * 2);
    uint32_t x = 12345;
    // The top 16 bits of x, 0 to 65535, shifted down to -32768 to 32767; unsigned overflow wraps,
    // so the noise is the same on each run.
    for (int32_t& s : samples) s = int32_t((x = x * 1664525u + 1013904223u) >> 16) - 32768;
    Encoded encoded;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    // Left unset, libFLAC picks the size itself; the count of four frames and the division in
    // Write both rest on kBlock.
    FLAC__stream_encoder_set_blocksize(encoder, kBlock);
    EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, Keep, nullptr, nullptr, nullptr, &encoded),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, samples.data(), unsigned(samples.size() / 2)));
    // Flushes the short last block through Keep, so it must come before the delete and before
    // encoded is returned.
    EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
    return encoded;
}

// Input cursor and results of one decoding; bytes is borrowed from the caller of Decode.
struct Decoding {
    const std::vector<unsigned char>* bytes;
    std::size_t at = 0;
    std::vector<uint64_t> numbers;
    std::vector<int32_t> samples;
    int errors = 0;
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context) {
    auto* d = static_cast<Decoding*>(context);
    *bytes = std::min(*bytes, d->bytes->size() - d->at);
    std::memcpy(buffer, d->bytes->data() + d->at, *bytes);
    d->at += *bytes;
    // Zero bytes are left once at reaches the size, which ends the stream.
    return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const channels[], void* context) {
    auto* d = static_cast<Decoding*>(context);
    // libFLAC turns a fixed-blocksize frame number into a sample number, so frame 126 arrives as
    // 32256 and the division gives 126 back.
    d->numbers.push_back(frame->header.number.sample_number / kBlock);
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned c = 0; c < frame->header.channels; ++c) d->samples.push_back(channels[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    // Decoding goes on after a reported error, so the tests must look at this count.
    ++static_cast<Decoding*>(context)->errors;
}

Decoding Decode(const std::vector<unsigned char>& bytes) {
    Decoding d;
    d.bytes = &bytes;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    EXPECT_EQ(
        FLAC__stream_decoder_init_stream(decoder, Read, nullptr, nullptr, nullptr, nullptr, Write, nullptr, Error, &d),
        FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(decoder));
    FLAC__stream_decoder_delete(decoder);
    return d;
}

TEST(FlacFrameNumber, RenumberedFramesDecodeAtTheirNewPlaceWithTheirSamples) {
    std::vector<int32_t> samples;
    const Encoded encoded = Encode(samples);
    ASSERT_EQ(encoded.frames.size(), 4u);
    // The first number of four frames in a row: each length of the coding, and its changes.
    const uint32_t firsts[] = {0, 126, 2046, 65534, (1u << 21) - 2, (1u << 26) - 2, (1u << 31) - 4};
    // From 126 the frames get 126 to 129, passing from one byte to two at 128; the last row ends
    // at 2^31 - 1, the largest number six bytes hold.
    for (uint32_t first : firsts) {
        std::vector<unsigned char> stream = encoded.header;
        for (std::size_t i = 0; i < encoded.frames.size(); ++i)
            ASSERT_TRUE(AppendRenumberedFlacFrame(encoded.frames[i].data(), encoded.frames[i].size(),
                                                  first + uint32_t(i), stream));
        const Decoding d = Decode(stream);
        EXPECT_EQ(d.errors, 0) << first;
        EXPECT_EQ(d.numbers, (std::vector<uint64_t>{first, first + 1u, first + 2u, first + 3u})) << first;
        EXPECT_EQ(d.samples, samples) << first;
    }
}

TEST(FlacFrameNumber, BytesThatAreNoWholeFrameAreRefused) {
    std::vector<int32_t> samples;
    const Encoded encoded = Encode(samples);
    const std::vector<unsigned char>& frame = encoded.frames[1];
    // cut lacks the last byte of the frame's CRC-16.
    std::vector<unsigned char> cut(frame.begin(), frame.end() - 1), variable = frame, damaged = frame;
    variable[1] = 0xF9;  // a variable block size: numbered by samples, not frames
    // One flipped bit in the middle leaves the length and sync code as they were.
    damaged[frame.size() / 2] ^= 0x10;
    const std::vector<unsigned char> noise(64, 0x5A);
    const std::vector<unsigned char>* refused[] = {&cut, &variable, &damaged, &noise, &encoded.header};
    for (const std::vector<unsigned char>* bytes : refused) {
        std::vector<unsigned char> into = {1, 2, 3};
        // 7 is a valid number, so the refusal must come from the bytes.
        EXPECT_FALSE(AppendRenumberedFlacFrame(bytes->data(), bytes->size(), 7, into));
        // A refusal leaves what the vector already held untouched.
        EXPECT_EQ(into, (std::vector<unsigned char>{1, 2, 3}));
    }
    std::vector<unsigned char> into;
    // The frame is whole here, but 2^31 needs 32 bits and the coding ends at 31.
    EXPECT_FALSE(AppendRenumberedFlacFrame(frame.data(), frame.size(), 1u << 31, into));
}

}  // namespace
}  // namespace polflip::host
