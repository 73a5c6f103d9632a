// Blocks of frames between libsndfile files and the host's sample buffers. Integer PCM and
// IEEE floats in the containers that keep them as plain bytes (WAV, AIFF, ...) move as raw
// bytes, converted by pcm_bytes: libsndfile's own integer conversions go a sample at a time and
// cost more than the rest of the stream. Everything else goes through libsndfile's typed reads
// and writes, whose buffers hold the machine's own form of the sample type.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "frames/pcm_bytes.h"

namespace polflip::host {

// The type a stream's samples are carried in: libsndfile's int (left-justified), float, double.
enum class SampleType { Int32, Float, Double };

template <typename Sample>
constexpr SampleType SampleTypeOf() {
    static_assert(std::is_same_v<Sample, int32_t> || std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);
    if constexpr (std::is_same_v<Sample, double>) return SampleType::Double;
    else if constexpr (std::is_same_v<Sample, float>) return SampleType::Float;
    else return SampleType::Int32;
}

// How a file's frames move: its data's raw bytes in `layout`, or typed reads and writes of
// `type` into buffers of the machine's form (layout {4 or 8, false}).
struct FrameForm {
    SampleType type = SampleType::Int32;
    PcmLayout layout;
    bool raw = false;
    int channels = 1;
    std::size_t frameBytes() const { return std::size_t(channels) * std::size_t(layout.bytes); }
};

// The form of reading `file` (open for reading) or writing it (open for writing) as `type`.
// A float or double output with a peak chunk is written typed: libsndfile measures the peaks
// in its typed writes only.
FrameForm ReadForm(SNDFILE* file, const SF_INFO& info, SampleType type);
FrameForm WriteForm(SNDFILE* file, const SF_INFO& info, SampleType type);

// Whole frames moved, in the form's bytes. A read gives fewer than asked at the end of the data
// (sf_error tells a failure; a frame cut short at the end of the file is dropped, as typed reads
// drop it); a write fewer than given on a failure (sf_strerror tells it).
sf_count_t ReadFrames(SNDFILE* file, const FrameForm& form, unsigned char* frames, sf_count_t count);
sf_count_t WriteFrames(SNDFILE* file, const FrameForm& form, const unsigned char* frames, sf_count_t count);

// Typed frames read through a file's raw form where it has one.
class FrameReader {
public:
    FrameReader(SNDFILE* file, const SF_INFO& info, SampleType type);
    const FrameForm& form() const { return form_; }
    template <typename Sample>
    sf_count_t Read(Sample* frames, sf_count_t count) {
        if (!form_.raw) return ReadFrames(file_, form_, reinterpret_cast<unsigned char*>(frames), count);
        const std::size_t wanted = std::size_t(count) * form_.frameBytes();
        if (bytes_.size() < wanted) bytes_.resize(wanted);
        const sf_count_t got = ReadFrames(file_, form_, bytes_.data(), count);
        if (got > 0) Unpack(form_.layout, bytes_.data(), frames, std::size_t(got) * std::size_t(form_.channels));
        return got;
    }

private:
    SNDFILE* file_;
    FrameForm form_;
    std::vector<unsigned char> bytes_;
};

}  // namespace polflip::host
