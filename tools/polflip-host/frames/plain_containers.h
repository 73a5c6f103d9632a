// The containers that store integer PCM and IEEE float samples as plain bytes, unpacked and
// uncoded, and of those the ones whose samples the host moves as raw bytes.
#pragma once

namespace polflip::host {

struct PlainContainer {
    int major;     // libsndfile's major format (SF_FORMAT_WAV, ...)
    bool readRaw;  // its raw reads and writes were tried for speed and are used
};

// The entry of a format word's container; null for one with its own coding or packing (FLAC,
// PAF's 24-bit blocks, SDS's 7-bit packing, Ogg, ...).
const PlainContainer* FindPlainContainer(int sndfileFormat);

}  // namespace polflip::host
