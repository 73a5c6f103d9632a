// Whether a file ends before the samples its header declares. libsndfile reads such a file up to
// where it ends and says nothing, so a cut-off download or an interrupted copy would be flipped
// as if it were whole.
#pragma once

#include <sndfile.h>

#include <string>

namespace polflip::host {

// Empty when the samples the header of the regular file open on `fd` declares are all there, or
// when the container is not one whose header declares its data's length (WAV, RF64, W64, AIFF,
// AU, CAF); else what is missing, in words ("the file is cut short: ..."). Reads without moving the file's offset.
std::string TruncationProblem(int fd, const SF_INFO& info);

}  // namespace polflip::host
