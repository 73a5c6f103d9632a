// A cross-check of what libsndfile reports against the file's own header: in the RIFF family
// (WAV, RF64, W64) the fmt chunk's format code says how the samples are coded. libsndfile reads
// some headers otherwise (a W64 file in the extensible form with float samples is read as
// integers), and processing such a file would turn its samples into noise.
#pragma once

#include <sndfile.h>

#include <string>

namespace polflip::host {

// Empty when the header agrees with `info` or has nothing to check; else what disagrees, in
// words. Reads the header of the regular file open on `fd` without moving its offset.
std::string HeaderDisagreement(int fd, const SF_INFO& info);

}  // namespace polflip::host
