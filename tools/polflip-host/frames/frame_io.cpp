#include "frames/frame_io.h"

#include "frames/plain_containers.h"

namespace polflip::host {

namespace {

// The machine's own form of a sample type, as libsndfile's typed calls take it.
PcmLayout TypedLayout(SampleType type) { return {type == SampleType::Double ? 8 : 4, false}; }

// The layout of a file's raw data when libsndfile keeps its samples as plain bytes of `type`;
// bytes 0 when it does not (compressed, 8-bit, a type other than the file's, or a container
// with its own packing, or one whose raw reads are not used).
PcmLayout RawLayout(SNDFILE* file, const SF_INFO& info, SampleType type) {
    const PlainContainer* container = FindPlainContainer(info.format);
    if (!container || !container->readRaw) return {};
    PcmLayout layout;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    if (type == SampleType::Int32 && sub == SF_FORMAT_PCM_16) layout.bytes = 2;
    else if (type == SampleType::Int32 && sub == SF_FORMAT_PCM_24) layout.bytes = 3;
    else if (type == SampleType::Int32 && sub == SF_FORMAT_PCM_32) layout.bytes = 4;
    else if (type == SampleType::Float && sub == SF_FORMAT_FLOAT) layout.bytes = 4;
    else if (type == SampleType::Double && sub == SF_FORMAT_DOUBLE) layout.bytes = 8;
    else return {};
    layout.swap = sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    return layout;
}

FrameForm Form(PcmLayout raw, const SF_INFO& info, SampleType type) {
    FrameForm form;
    form.type = type;
    form.channels = info.channels;
    form.raw = raw.bytes != 0;
    form.layout = form.raw ? raw : TypedLayout(type);
    return form;
}

}  // namespace

FrameForm ReadForm(SNDFILE* file, const SF_INFO& info, SampleType type) {
    return Form(RawLayout(file, info, type), info, type);
}

FrameForm WriteForm(SNDFILE* file, const SF_INFO& info, SampleType type) {
    PcmLayout raw = RawLayout(file, info, type);
    // libsndfile keeps a writer's peak record only while it is to write a peak chunk.
    std::vector<double> peaks(std::size_t(info.channels > 0 ? info.channels : 1));
    if (raw.bytes && type != SampleType::Int32 &&
        sf_command(file, SFC_GET_MAX_ALL_CHANNELS, peaks.data(), int(peaks.size() * sizeof(double))) == SF_TRUE)
        raw = {};
    return Form(raw, info, type);
}

sf_count_t ReadFrames(SNDFILE* file, const FrameForm& form, unsigned char* frames, sf_count_t count) {
    if (!form.raw) {
        switch (form.type) {
            case SampleType::Int32: return sf_readf_int(file, reinterpret_cast<int*>(frames), count);
            case SampleType::Float: return sf_readf_float(file, reinterpret_cast<float*>(frames), count);
            case SampleType::Double: return sf_readf_double(file, reinterpret_cast<double*>(frames), count);
        }
    }
    const sf_count_t frameBytes = sf_count_t(form.frameBytes());
    const sf_count_t got = sf_read_raw(file, frames, count * frameBytes);
    return got > 0 ? got / frameBytes : 0;
}

sf_count_t WriteFrames(SNDFILE* file, const FrameForm& form, const unsigned char* frames, sf_count_t count) {
    if (!form.raw) {
        switch (form.type) {
            case SampleType::Int32: return sf_writef_int(file, reinterpret_cast<const int*>(frames), count);
            case SampleType::Float: return sf_writef_float(file, reinterpret_cast<const float*>(frames), count);
            case SampleType::Double: return sf_writef_double(file, reinterpret_cast<const double*>(frames), count);
        }
    }
    const sf_count_t frameBytes = sf_count_t(form.frameBytes());
    return sf_write_raw(file, frames, count * frameBytes) / frameBytes;
}

FrameReader::FrameReader(SNDFILE* file, const SF_INFO& info, SampleType type)
    : file_(file), form_(ReadForm(file, info, type)) {}

}  // namespace polflip::host
