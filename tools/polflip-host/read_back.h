// The written file read back: what landed on disk, not what was handed to the encoder. A
// lossless output must read back as the very samples written; a lossy one is measured (its
// length), since its samples are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "sample_format.h"
#include "verification.h"

namespace polflip::host {

struct ReadBack {
    uint64_t frames = 0;
    SampleDigest digest;
};

// Reads every frame of the file in the sample type of `kind`; throws HostError when it cannot.
ReadBack ReadBackFile(const std::string& path, SampleKind kind);

// Only the frame count, from the header.
uint64_t FramesInFile(const std::string& path);

}  // namespace polflip::host
