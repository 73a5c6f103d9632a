// A FLAC file cut into ranges of whole frames that decode apart: the frames of a stream of one
// fixed block size are numbered, so a range that starts at a frame's header knows where its
// samples go. A cut is made only at a header whose CRC-8 holds and whose frame's CRC-16 holds
// up to the next frame's header, numbered one more: the sync code also occurs inside frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace polflip::host {

// The STREAMINFO block that opens a FLAC file.
struct FlacStreamInfo {
    unsigned char body[34] = {};
    unsigned minBlock = 0, maxBlock = 0;
    unsigned maxFrameBytes = 0;  // 0 when unknown
    int channels = 0, bits = 0;
    uint64_t frames = 0;                  // 0 when unknown
    std::array<unsigned char, 16> md5{};  // of the samples; all zeros when the encoder did not sum it
};

// The STREAMINFO of the FLAC file open on `fd` (read with pread); none when the file does not
// start with "fLaC" and that block.
std::optional<FlacStreamInfo> ReadFlacStreamInfo(int fd);

// What the start of a FLAC file says of its frames.
struct FlacStream {
    unsigned char streamInfo[34] = {};  // the STREAMINFO block's body
    uint64_t audioAt = 0;               // the first frame's offset, after the metadata
    uint64_t end = 0;                   // the file's length
    unsigned blockSize = 0;             // of every frame but the last
    uint64_t frames = 0;                // the stream's length in frames (of samples)
    unsigned maxFrameBytes = 0;         // 0 when unknown
    int channels = 0, bits = 0;
};

// The stream in the FLAC file open on `fd`, when it is one that can be cut so: "fLaC" at its
// start, one fixed block size, its length known, its first frame numbered 0 at `audioAt`.
std::optional<FlacStream> ReadFlacStream(int fd);

// Bytes [at, end) of the file, frames numbered from `firstFrame`, `frames` frames of samples.
struct FlacRange {
    uint64_t at = 0, end = 0;
    uint64_t firstFrame = 0;
    uint64_t frames = 0;
};

// The stream cut about every `rangeBytes` bytes; one range when no cut is found. A file whose
// frames say otherwise than its start (a cut short, damaged or joined file) shows it when its
// ranges are decoded: the ranges cover every byte after the metadata.
std::vector<FlacRange> SplitFlacStream(int fd, const FlacStream& stream, uint64_t rangeBytes);

}  // namespace polflip::host
