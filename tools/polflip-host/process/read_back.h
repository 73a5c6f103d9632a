// The written file read back: what landed on disk, not what was handed to the encoder. A
// lossless output whose samples libsndfile codes (FLAC, ALAC, u-law, ...) must read back as the
// very samples written; one of plain samples has its header checked against what was written;
// a lossy one is measured (its length), since its samples are not kept.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "audio/sample_format.h"
#include "audio/sound_file.h"
#include "process/verification.h"

namespace polflip::host {

struct ReadBack {
    uint64_t frames = 0;
    SampleDigest digest;
};

// Opens the file at `path` as written in `written` (a headerless RAW file can be read only so);
// messages call it `name`. Throws HostError when it cannot be opened.
SoundFile OpenWrittenFile(const std::string& path, const std::string& name, const SF_INFO& written);

// Reads every frame of `file` (open on `path`) in the sample type of `kind`: a FLAC file is
// decoded in ranges on up to `threads` threads where it can be cut, apart from libsndfile.
// Throws HostError when it cannot.
ReadBack ReadBackFile(const SoundFile& file, SampleKind kind, const std::string& path, unsigned threads = 1);

// Whether libsndfile codes the samples of this format word into the file's bytes, so that only
// reading them back shows what the file holds (its 20-bit ALAC writer changes noise). False
// where they land as plain bytes: integer PCM, float and double in containers that store them
// so, whether the host wrote the bytes itself or libsndfile copied them.
bool SamplesAreCoded(int sndfileFormat);

// What the written file's header says that differs from the container, sample format,
// channels and sample rate it was opened with and the frames written, in words; empty when it
// agrees. It is read twice: by libsndfile (`file`, reopened) and by the host's own walk of the
// header of the file open on `fd`, which shares nothing with libsndfile's writer.
std::string WrittenHeaderDisagreement(const SoundFile& file, int fd, const SF_INFO& written, uint64_t frames);

}  // namespace polflip::host
