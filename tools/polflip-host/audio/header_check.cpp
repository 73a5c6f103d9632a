/*
 * Compares what a container's own header declares with what libsndfile reports: first the coding,
 * then the channels, then the rate. CompareHeader returns the first difference as a pair of
 * phrases, or nothing when none is found, and HeaderDisagreement turns that pair into the refusal
 * text. A value the header does not give is skipped, so only a stated value can cause a refusal.
 */
#include "audio/header_check.h"

#include <cmath>

#include "audio/sample_format.h"

namespace polflip::host {

namespace {

std::string CodingName(const SampleCoding& format) {
    const std::string bits = format.bits > 0 ? std::to_string(format.bits) + "-bit " : "";
    switch (format.coding) {
        case Coding::Int: return bits + "integer PCM";
        case Coding::Float: return bits + "IEEE float";
        case Coding::ALaw: return "A-law";
        case Coding::ULaw: return "u-law";
        default: return "another coding";
    }
}

// Whether libsndfile's subformat is the coding the header gives; true where the header's
// coding is one libsndfile alone can read (a codec).
bool CodingAgrees(const SampleCoding& format, int subtype) {
    switch (format.coding) {
        case Coding::Int:
            switch (format.bits) {
                // Int does not say whether samples are signed, and containers differ: 8-bit WAV is
                // unsigned, 8-bit AIFF signed.
                case 8: return subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8;
                case 16: return subtype == SF_FORMAT_PCM_16;
                case 24: return subtype == SF_FORMAT_PCM_24;
                case 32: return subtype == SF_FORMAT_PCM_32;
                default:  // packed into a wider sample: any width
                    return subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 ||
                           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
            }
        case Coding::Float:
            if (format.bits == 64) return subtype == SF_FORMAT_DOUBLE;
            if (format.bits == 32) return subtype == SF_FORMAT_FLOAT;
            // A width other than 32 or 64 leaves the choice open, so either float subtype agrees.
            return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        case Coding::ALaw: return subtype == SF_FORMAT_ALAW;
        case Coding::ULaw: return subtype == SF_FORMAT_ULAW;
        default: return true;
    }
}

}  // namespace

std::optional<HeaderMismatch> CompareHeader(const ContainerWalk& walk, const SF_INFO& info) {
    if (!walk.format) return std::nullopt;
    const SampleCoding& header = *walk.format;
    // The mask drops the container and byte-order bits, which play no part in this comparison.
    if (!CodingAgrees(header, info.format & SF_FORMAT_SUBMASK)) {
        std::string says = CodingName(header);
        // These three carry a numeric format code in their format chunk, so the message can quote
        // it.
        if (walk.container == "WAV" || walk.container == "RF64" || walk.container == "W64")
            says += " (format code " + std::to_string(header.code) +
                    (header.extensible ? ", in the extensible form" : "") + ")";
        return HeaderMismatch{says, ClassifySampleFormat(info.format).name};
    }
    if (header.channels > 0 && header.channels != info.channels)
        return HeaderMismatch{std::to_string(header.channels) + " channels",
                              std::to_string(info.channels) + " channels"};
    // A gap of up to 1 Hz passes, so a fractional rate such as 44100.5 agrees with libsndfile's
    // integer 44100, while 48000 against 44100 is reported.
    if (header.rate > 0 && std::fabs(header.rate - info.samplerate) > 1)
        return HeaderMismatch{std::to_string(std::lround(header.rate)) + " Hz",
                              std::to_string(info.samplerate) + " Hz"};
    return std::nullopt;
}

std::string HeaderDisagreement(const ContainerWalk& walk, const SF_INFO& info) {
    const std::optional<HeaderMismatch> mismatch = CompareHeader(walk, info);
    if (!mismatch) return "";
    return "its header says " + mismatch->says + ", but libsndfile reads it as " + mismatch->reads +
           "; refused, as its samples would be misread (convert it first, e.g. with ffmpeg -c:a pcm_f32le to .wav)";
}

}  // namespace polflip::host
