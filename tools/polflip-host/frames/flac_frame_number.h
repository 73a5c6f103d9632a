// The number in a FLAC frame's header. Frames encoded apart (a range of a file each) are
// numbered from 0 by their encoders; joined into one stream they take their place's number,
// and the header's CRC-8 and the frame's CRC-16 are computed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace polflip::host {

// Appends to `into` the frame `frame` (`bytes` long: one whole frame of a fixed-blocksize
// stream, as an encoder wrote it) numbered `number`. False, with nothing appended, when the
// bytes are no such frame.
bool AppendRenumberedFlacFrame(const unsigned char* frame, std::size_t bytes, uint32_t number,
                               std::vector<unsigned char>& into);

// What the header of a frame of a fixed-blocksize stream says, once its CRC-8 holds.
struct FlacFrameHeader {
    std::size_t bytes = 0;  // the header's, its CRC-8 included
    uint32_t number = 0;    // the frame's number in the stream
    unsigned blockSize = 0;
    unsigned channels = 0;
    unsigned bits = 0;  // 0: the stream's, as its STREAMINFO says
};

// The header at `frame` (`bytes` available): false when these bytes are no whole header of a
// frame of a fixed-blocksize stream (sync code, codes of no reserved value, CRC-8).
bool ParseFlacFrameHeader(const unsigned char* frame, std::size_t bytes, FlacFrameHeader& header);

}  // namespace polflip::host
