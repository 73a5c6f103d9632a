// Blocks of frames between libsndfile files and the host's sample buffers. Integer PCM in the
// containers that keep it as plain bytes (WAV, AIFF, ...) moves as raw bytes, converted by
// pcm_bytes: libsndfile's own integer conversions go a sample at a time and cost more than the
// rest of the stream. Everything else goes through libsndfile's typed reads and writes.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "frames/pcm_bytes.h"

namespace polflip::host {

class FrameReader {
public:
    FrameReader(SNDFILE* file, const SF_INFO& info);
    // Whole frames read; fewer than asked at the end of the data (sf_error tells a failure).
    sf_count_t Read(float* frames, sf_count_t count) { return sf_readf_float(file_, frames, count); }
    sf_count_t Read(double* frames, sf_count_t count) { return sf_readf_double(file_, frames, count); }
    sf_count_t Read(int32_t* frames, sf_count_t count);

private:
    SNDFILE* file_;
    int channels_;
    PcmLayout raw_;  // bytes 0: typed reads
    std::vector<unsigned char> bytes_;
};

class FrameWriter {
public:
    FrameWriter(SNDFILE* file, const SF_INFO& info);
    // Whole frames written; fewer than given on a failure (sf_strerror tells it).
    sf_count_t Write(const float* frames, sf_count_t count) { return sf_writef_float(file_, frames, count); }
    sf_count_t Write(const double* frames, sf_count_t count) { return sf_writef_double(file_, frames, count); }
    sf_count_t Write(const int32_t* frames, sf_count_t count);

private:
    SNDFILE* file_;
    int channels_;
    PcmLayout raw_;
    std::vector<unsigned char> bytes_;
};

}  // namespace polflip::host
