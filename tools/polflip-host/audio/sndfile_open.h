#pragma once

#include <sndfile.h>

#include <string>

namespace polflip::host {

// A libsndfile open and, when it failed, its cause. libsndfile keeps the cause of a failed open
// in one process-wide variable that every other open (of any thread) sets again, so with files
// opened on several threads sf_strerror(nullptr) may describe somebody else's open. These make
// each open and the reading of its cause one step that no other open can come between; every open
// in the host goes through them.
struct SndfileOpened {
    SNDFILE* file = nullptr;
    std::string why;  // empty when `file` is open
};

SndfileOpened SndfileOpenPath(const std::string& path, int mode, SF_INFO& info);
SndfileOpened SndfileOpenFd(int fd, int mode, SF_INFO& info, bool closeFd);

}  // namespace polflip::host
