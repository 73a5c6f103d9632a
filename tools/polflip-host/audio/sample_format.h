// How the samples of a libsndfile format travel through the plug-in, which processes 32-bit
// floats, without losing a bit:
//   Float   32-bit float files: the samples themselves, read and written as floats.
//   Int     integer PCM and codecs that decode to integers, read with sf_readf_int (left-
//           justified, never normalised): up to 24 significant bits each sample is one float
//           holding its integer value, which a float carries exactly; 32-bit samples are split
//           into a signed high and an unsigned low 16-bit half, two floats, negated alike and
//           added back together.
//   Double  64-bit float files: a double does not fit in a float, so the plug-in gets the
//           sample's sign as +1 or -1 and the host puts the sign it returns on the magnitude.
#pragma once

#include <string>

namespace polflip::host {

enum class SampleKind { Float, Int, Double };

struct SampleFormat {
    SampleKind kind = SampleKind::Float;
    int bits = 32;       // significant bits of an Int sample (8 to 32)
    bool lossy = false;  // written through a lossy encoder: the file does not keep exact samples
    std::string name;    // e.g. "24-bit PCM"

    int carriersPerSample() const { return kind == SampleKind::Int && bits > 24 ? 2 : 1; }
};

// The sample format of a libsndfile format word (major | subtype | endianness).
SampleFormat ClassifySampleFormat(int sndfileFormat);

// Whether the major format is FLAC (the container whose blocks the host reads with libFLAC).
bool IsFlac(int sndfileFormat);

// "WAV", "FLAC", ... for the major format, from libsndfile's own table.
std::string ContainerName(int sndfileFormat);

// What users call a lossy coding: "MP3" for MPEG layer III, else its name ("Vorbis").
std::string LossyCodingName(int sndfileFormat);

// The sample format and container, e.g. "24-bit PCM WAV".
std::string FormatName(int sndfileFormat);

}  // namespace polflip::host
