/*
 * Both entry points pass their libsndfile call as a lambda to one template, which runs it under a
 * lock.
 */
#include "audio/sndfile_open.h"

#include <mutex>

namespace polflip::host {

namespace {

template <typename Open>
SndfileOpened OpenAlone(Open open) {
    static std::mutex opening;
    const std::lock_guard<std::mutex> lock(opening);
    SndfileOpened result;
    result.file = open();
    // A failed open leaves no handle to ask, so the text comes from the global state and is copied
    // before the lock is released.
    if (!result.file) result.why = sf_strerror(nullptr);
    return result;
}

}  // namespace

SndfileOpened SndfileOpenPath(const std::string& path, int mode, SF_INFO& info) {
    return OpenAlone([&] { return sf_open(path.c_str(), mode, &info); });
}

SndfileOpened SndfileOpenFd(int fd, int mode, SF_INFO& info, bool closeFd) {
    return OpenAlone([&] { return sf_open_fd(fd, mode, &info, closeFd ? SF_TRUE : SF_FALSE); });
}

}  // namespace polflip::host
