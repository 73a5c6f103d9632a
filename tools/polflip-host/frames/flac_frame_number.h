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

}  // namespace polflip::host
