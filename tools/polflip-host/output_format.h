// The container and sample format of an output: --format, else the one OUT's extension names,
// else the input's; the input's sample format where that container holds it exactly, else the
// nearest one that keeps every sample. Never one container under another's name.
#pragma once

#include <sndfile.h>

#include <string>

namespace polflip::host {

struct OutputFormat {
    int format = 0;    // libsndfile format word
    std::string note;  // what differs from the input and why; empty when nothing does
};

// Throws HostError: a usage error for an unknown --format, a failure when the named container
// cannot hold the input's samples.
OutputFormat ChooseOutputFormat(const std::string& outputPath, const std::string& formatName, const SF_INFO& input);

// Whether libsndfile can write this format word (its format check accepts MPEG layers I and II,
// which it cannot encode).
bool CanWrite(int format, int channels, int samplerate);

}  // namespace polflip::host
