#include "frames/frame_io.h"

namespace polflip::host {

namespace {

// The layout of a file's raw data when libsndfile keeps integer samples as plain PCM bytes;
// bytes 0 when it does not (compressed, 8-bit, float, or a container with its own packing).
// Only the containers whose raw reads were tried for speed; SamplesAreCoded (read_back.cpp)
// asks the wider question of which containers store samples plainly at all.
PcmLayout RawLayout(SNDFILE* file, const SF_INFO& info) {
    switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_CAF:
        case SF_FORMAT_AU:
        case SF_FORMAT_RAW: break;
        default: return {};
    }
    PcmLayout layout;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16: layout.bytes = 2; break;
        case SF_FORMAT_PCM_24: layout.bytes = 3; break;
        case SF_FORMAT_PCM_32: layout.bytes = 4; break;
        default: return {};
    }
    layout.swap = sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    return layout;
}

}  // namespace

FrameReader::FrameReader(SNDFILE* file, const SF_INFO& info)
    : file_(file), channels_(info.channels), raw_(RawLayout(file, info)) {}

sf_count_t FrameReader::Read(int32_t* frames, sf_count_t count) {
    if (!raw_.bytes) return sf_readf_int(file_, frames, count);
    const std::size_t frameBytes = std::size_t(channels_) * std::size_t(raw_.bytes);
    const std::size_t wanted = std::size_t(count) * frameBytes;
    if (bytes_.size() < wanted) bytes_.resize(wanted);
    const sf_count_t got = sf_read_raw(file_, bytes_.data(), sf_count_t(wanted));
    // A file cut short in the middle of a frame: the partial frame is dropped, as typed reads
    // drop it.
    const sf_count_t whole = got > 0 ? got / sf_count_t(frameBytes) : 0;
    Unpack(raw_, bytes_.data(), frames, std::size_t(whole) * std::size_t(channels_));
    return whole;
}

FrameWriter::FrameWriter(SNDFILE* file, const SF_INFO& info)
    : file_(file), channels_(info.channels), raw_(RawLayout(file, info)) {}

sf_count_t FrameWriter::Write(const int32_t* frames, sf_count_t count) {
    if (!raw_.bytes) return sf_writef_int(file_, frames, count);
    const std::size_t frameBytes = std::size_t(channels_) * std::size_t(raw_.bytes);
    const std::size_t size = std::size_t(count) * frameBytes;
    if (bytes_.size() < size) bytes_.resize(size);
    Pack(raw_, frames, bytes_.data(), std::size_t(count) * std::size_t(channels_));
    return sf_write_raw(file_, bytes_.data(), sf_count_t(size)) / sf_count_t(frameBytes);
}

}  // namespace polflip::host
