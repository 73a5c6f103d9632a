/*
 * Opens a written file by its path and either digests all its samples or takes just the frame
 * count from its header. Each call opens and closes a handle of its own, so the writer must have
 * finished the file beforehand.
 */
#include "read_back.h"

#include <vector>

#include "host_error.h"
#include "frame_io.h"

namespace polflip::host {

namespace {

// Callers pass a zeroed info, which the open fills in. With no handle after a failure, the reason
// is fetched with a null one.
SNDFILE* OpenForReading(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw HostError(path + ": cannot read the written file back: " + sf_strerror(nullptr));
    return file;
}

template <typename Sample>
void ReadAll(SNDFILE* file, const SF_INFO& info, ReadBack& result) {
    constexpr sf_count_t kFrames = 16384;
    const int channels = info.channels;
    FrameReader reader(file, info);
    std::vector<Sample> block(std::size_t(kFrames) * std::size_t(channels));
    for (;;) {
        const sf_count_t got = reader.Read(block.data(), kFrames);
        if (got <= 0) break;
        result.digest.Add(block.data(), std::size_t(got) * std::size_t(channels));
        result.frames += uint64_t(got);
    }
}

}  // namespace

ReadBack ReadBackFile(const std::string& path, SampleKind kind) {
    SF_INFO info{};
    SNDFILE* file = OpenForReading(path, info);
    ReadBack result;
    switch (kind) {
        case SampleKind::Float: ReadAll<float>(file, info, result); break;
        case SampleKind::Int: ReadAll<int32_t>(file, info, result); break;
        case SampleKind::Double: ReadAll<double>(file, info, result); break;
    }
    // The error and its text are taken before sf_close frees the handle they belong to, and the
    // throw waits until it is closed.
    const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
    const std::string why = sf_strerror(file);
    sf_close(file);
    if (failed) throw HostError(path + ": cannot read the written file back: " + why);
    return result;
}

uint64_t FramesInFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = OpenForReading(path, info);
    sf_close(file);
    // A count of zero or below is returned as 0, never wrapped into a large unsigned value.
    return info.frames > 0 ? uint64_t(info.frames) : 0;
}

}  // namespace polflip::host
