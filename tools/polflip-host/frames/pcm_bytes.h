// Samples to and from the bytes of a file's data. Integer PCM: 16, 24 or 32 bits a sample, in
// either byte order, as left-justified 32-bit integers (the form sf_readf_int gives); packing
// keeps a sample's top bits, as libsndfile's own integer writes do, so a file written from
// these bytes is the file libsndfile would write from the same integers. IEEE floats of 4 and
// 8 bytes: the bits as they are, byte-swapped where the file's order is not the machine's.
// Buffers of libsndfile's typed reads and writes are the machine's own form: {4, false} for
// int32_t and float, {8, false} for double.
#pragma once

#include <cstddef>
#include <cstdint>

namespace polflip::host {

struct PcmLayout {
    int bytes = 0;      // 2, 3 or 4 per sample (8 for double)
    bool swap = false;  // the file's byte order is not the machine's
};

void Unpack(PcmLayout layout, const unsigned char* bytes, int32_t* samples, std::size_t count);
void Pack(PcmLayout layout, const int32_t* samples, unsigned char* bytes, std::size_t count);
// layout.bytes 4.
void Unpack(PcmLayout layout, const unsigned char* bytes, float* samples, std::size_t count);
void Pack(PcmLayout layout, const float* samples, unsigned char* bytes, std::size_t count);
// layout.bytes 8.
void Unpack(PcmLayout layout, const unsigned char* bytes, double* samples, std::size_t count);
void Pack(PcmLayout layout, const double* samples, unsigned char* bytes, std::size_t count);

}  // namespace polflip::host
