// What a run of `process` tells beside its verdict: each kind of note a value of its own, with
// the facts it states, turned into words only when the report prints it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace polflip::host {

// The flags ask for nothing that changes this file's samples.
struct PassesUnchanged {
    enum class Why { ManyChannels, MonoRightOnly, NoChannelFlipped };
    Why why = Why::NoChannelFlipped;
    std::size_t channels = 0;
};
// The output's container or sample format differs from the input's, as the audio layer said.
struct FormatChosen {
    std::string text;
};
// The input held fewer frames than its header announced.
struct InputEndedEarly {
    uint64_t frames = 0;
    uint64_t announced = 0;
};
// The bitrate of an MP3 output: the one its frames declare, else the average of its bytes.
struct EncodedBitrate {
    std::string encoder;
    int kilobitsPerSecond = 0;
    bool declared = false;
};
// A lossy encoder wrote another number of frames than it was given.
struct EncodedLength {
    std::string encoder;
    uint64_t written = 0;
    uint64_t input = 0;
};
// A kind of metadata of the input that the output's container does not hold (a warning).
struct MetadataNotKept {
    std::string kind;
    std::string container;
};

// The input's samples were decoded from a lossy coding: the flip is of what it decodes to.
struct LossyInput {
    std::string coding;  // "MP3", "Vorbis", ...
};
// --format names another container than OUT's extension (a warning).
struct FormatAgainstName {
    std::string text;
};
// The input ends before the samples its header declares, and --allow-truncated took it (a warning).
struct InputCutShort {
    std::string text;
};

// Standard input was copied to a temporary file first: libsndfile reads this format only from a file.
struct InputSpooled {
    std::string format;
    uint64_t bytes = 0;
};

// FLAC pictures and Vorbis comments beyond libsndfile's strings are read from a file by its
// name: standard input and pipes have none, so they are not carried (a warning).
struct FlacMetadataNotRead {};

// A WAV or AIFF read from a pipe that goes on after its audio: chunks there are not read (a
// warning). Those before the audio were walked as they passed, and are carried.
struct ChunksNotRead {
    std::string container;
};

// The output replaced a file that has other names, which keep the old file (a warning).
struct LinksBroken {
    std::string name;
    uint64_t names = 0;  // the names the file had, the one replaced among them
};

using Note = std::variant<PassesUnchanged, FormatChosen, InputEndedEarly, EncodedBitrate, EncodedLength,
                          MetadataNotKept, LossyInput, FormatAgainstName, InputCutShort, InputSpooled,
                          FlacMetadataNotRead, ChunksNotRead, LinksBroken>;

// A warning says that data was not carried: on stderr unless --quiet, and in the JSON record.
bool IsWarning(const Note& note);
// The note in words, without the "note:" or "warning:" that the report puts before it.
std::string NoteText(const Note& note);

}  // namespace polflip::host
