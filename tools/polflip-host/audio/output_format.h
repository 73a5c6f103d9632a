// The container and sample format of an output: --format, else the one OUT's extension names,
// else the input's; the input's sample format where that container holds it exactly, else the
// nearest one that keeps every sample. Never one container under another's name.
#pragma once

#include <sndfile.h>

#include <string>

namespace polflip::host {

struct OutputFormat {
    int format = 0;       // libsndfile format word
    std::string note;     // what differs from the input and why; empty when nothing does
    std::string warning;  // a --format that the name's extension contradicts; empty when none does
};

// Throws HostError: a usage error for an unknown --format, a failure when the named container
// cannot hold the input's samples or OUT's extension names no container that libsndfile writes
// (unless --format says which one to write). `inPlace`: OUT is the input itself, which keeps
// its own container whatever its name.
OutputFormat ChooseOutputFormat(const std::string& outputPath, const std::string& formatName, const SF_INFO& input,
                                bool inPlace = false);

// `path` with the extension that `formatName` (--format) stands for in place of its own, for an
// output named after its input: "take.mp3" and "wav" give "take.wav". Throws HostError (usage)
// for a name that is no container libsndfile writes.
std::string NamedForFormat(const std::string& path, const std::string& formatName);

// The extensions of the containers libsndfile writes, e.g. "wav, aiff, au, ...".
std::string WritableExtensions();

// The average bitrate of an encoded file in kb/s, from its size and length; 0 when unknown.
double AverageKilobitsPerSecond(unsigned long long bytes, long long frames, int samplerate);

// The compression level (0 to 1) at which libsndfile's MPEG layer III encoder, at constant
// bitrate, chooses the bitrate nearest `kbps` for this sample rate.
double Mp3CompressionFor(double kbps, int samplerate);

// Whether libsndfile can write this format word (its format check accepts MPEG layers I and II,
// which it cannot encode).
bool CanWrite(int format, int channels, int samplerate);

}  // namespace polflip::host
