// Whether a file ends before the samples its header declares. libsndfile reads such a file up to
// where it ends and says nothing, so a cut-off download or an interrupted copy would be flipped
// as if it were whole.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "containers/container_walk.h"

namespace polflip::host {

// Empty when the `bytes` that a file (or a stream) held reach the end its header declares, or
// when the header declares no length; else what is missing, in words ("the file is cut short: ...").
std::string CutShort(const ContainerWalk& walk, uint64_t bytes);

// CutShort for the regular file open on `fd`, walked without moving its offset; empty for
// anything else. `info` is libsndfile's reading, which the walk does not use.
std::string TruncationProblem(int fd, const SF_INFO& info);

}  // namespace polflip::host
