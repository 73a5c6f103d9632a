// Integer PCM samples to and from the bytes of a file's data: 16, 24 or 32 bits a sample, in
// either byte order, as left-justified 32-bit integers (the form sf_readf_int gives). Packing
// keeps a sample's top bits, as libsndfile's own integer writes do, so a file written from
// these bytes is the file libsndfile would write from the same integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace polflip::host {

struct PcmLayout {
    int bytes = 0;      // 2, 3 or 4 per sample
    bool swap = false;  // the file's byte order is not the machine's
};

void Unpack(PcmLayout layout, const unsigned char* bytes, int32_t* samples, std::size_t count);
void Pack(PcmLayout layout, const int32_t* samples, unsigned char* bytes, std::size_t count);

}  // namespace polflip::host
