/*
 * Maps libsndfile format words to the sample kind, width and lossiness that the rest of the host
 * works from, and to names for messages. The subtype bits decide how samples are classified and
 * the major bits give the container name; FormatName joins the two. Byte order is masked out and
 * has no influence on any of these results.
 */
#include "audio/sample_format.h"

#include <sndfile.h>

namespace polflip::host {

namespace {

// `lossy` defaults to false, so a lossy integer codec must say so in its case; otherwise
// SubtypeFor in the output code would carry its coding into other containers.
SampleFormat Int(int bits, const char* name, bool lossy = false) {
    return SampleFormat{SampleKind::Int, bits, lossy, name};
}

}  // namespace

SampleFormat ClassifySampleFormat(int sndfileFormat) {
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT: return SampleFormat{SampleKind::Float, 32, false, "32-bit float"};
        case SF_FORMAT_DOUBLE: return SampleFormat{SampleKind::Double, 64, false, "64-bit float"};
        case SF_FORMAT_PCM_S8: return Int(8, "8-bit PCM");
        case SF_FORMAT_PCM_U8: return Int(8, "unsigned 8-bit PCM");
        case SF_FORMAT_DPCM_8: return Int(8, "8-bit DPCM");
        case SF_FORMAT_PCM_16: return Int(16, "16-bit PCM");
        case SF_FORMAT_DPCM_16: return Int(16, "16-bit DPCM");
        case SF_FORMAT_PCM_24: return Int(24, "24-bit PCM");
        case SF_FORMAT_PCM_32: return Int(32, "32-bit PCM");
        // Stored in 8 bits, but the decoded values span a 16-bit range, so 8 would choose too
        // narrow an output subtype.
        case SF_FORMAT_ULAW: return Int(16, "u-law");
        case SF_FORMAT_ALAW: return Int(16, "A-law");
        case SF_FORMAT_DWVW_12: return Int(12, "12-bit DWVW");
        case SF_FORMAT_DWVW_16: return Int(16, "16-bit DWVW");
        case SF_FORMAT_DWVW_24: return Int(24, "24-bit DWVW");
        // This subtype gives no width, so the widest is assumed, which makes carriersPerSample()
        // return 2.
        case SF_FORMAT_DWVW_N: return Int(32, "DWVW");
        case SF_FORMAT_ALAC_16: return Int(16, "16-bit ALAC");
        // Where ALAC itself cannot be written, 20 bits falls in the `<= 24` group of SubtypeFor
        // and goes to 24-bit PCM.
        case SF_FORMAT_ALAC_20: return Int(20, "20-bit ALAC");
        case SF_FORMAT_ALAC_24: return Int(24, "24-bit ALAC");
        case SF_FORMAT_ALAC_32: return Int(32, "32-bit ALAC");
        // ADPCM and GSM decode to 16-bit integers; encoding them again is lossy.
        case SF_FORMAT_IMA_ADPCM: return Int(16, "IMA ADPCM", true);
        case SF_FORMAT_MS_ADPCM: return Int(16, "MS ADPCM", true);
        case SF_FORMAT_GSM610: return Int(16, "GSM 6.10", true);
        case SF_FORMAT_VOX_ADPCM: return Int(16, "VOX ADPCM", true);
        // The numbers in these names and in the G.72x ones are bitrates in kb/s, not sample
        // widths, hence 16 bits throughout.
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32: return Int(16, "NMS ADPCM", true);
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40: return Int(16, "G.72x ADPCM", true);
        // These decoders produce floats, so one float carries each sample, yet encoding them again
        // does not give the same samples back.
        case SF_FORMAT_VORBIS: return SampleFormat{SampleKind::Float, 32, true, "Vorbis"};
        case SF_FORMAT_OPUS: return SampleFormat{SampleKind::Float, 32, true, "Opus"};
        case SF_FORMAT_MPEG_LAYER_I: return SampleFormat{SampleKind::Float, 32, true, "MPEG layer I"};
        case SF_FORMAT_MPEG_LAYER_II: return SampleFormat{SampleKind::Float, 32, true, "MPEG layer II"};
        case SF_FORMAT_MPEG_LAYER_III: return SampleFormat{SampleKind::Float, 32, true, "MPEG layer III"};
        // An unlisted subtype is treated as lossy, so it is kept only in its own container.
        default: return SampleFormat{SampleKind::Float, 32, true, "encoded audio"};
    }
}

bool IsFlac(int sndfileFormat) { return (sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC; }

std::string ContainerName(int sndfileFormat) {
    SF_FORMAT_INFO info{};
    info.format = sndfileFormat & SF_FORMAT_TYPEMASK;
    // This command returns 0 on success. libsndfile's names carry a remark after the first space:
    // "WAV (Microsoft)" becomes "WAV".
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "audio";
    const std::string name = info.name;
    return name.substr(0, name.find(' '));
}

std::string LossyCodingName(int sndfileFormat) {
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_MPEG_LAYER_III: return "MP3";
        case SF_FORMAT_MPEG_LAYER_II: return "MP2";
        case SF_FORMAT_MPEG_LAYER_I: return "MP1";
        // Lossless subtypes end up here too and get their ordinary name.
        default: return ClassifySampleFormat(sndfileFormat).name;
    }
}

std::string FormatName(int sndfileFormat) {
    return ClassifySampleFormat(sndfileFormat).name + " " + ContainerName(sndfileFormat);
}

}  // namespace polflip::host
