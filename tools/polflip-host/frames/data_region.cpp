/*
 * Lets raw reads and writes of samples run beside libsndfile, by working out the byte offset of
 * the first frame and cross-checking it. For input, the walked header gives an offset, and a
 * comparison of bytes at both ends of the data confirms it. For output, a dummy frame makes the
 * header appear; the samples then go to the returned offset, and a final rewrite of the last frame
 * brings libsndfile's count up to date.
 */
#include "frames/data_region.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace polflip::host {

namespace {

std::optional<uint64_t> FileSize(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return uint64_t(st.st_size);
}

}  // namespace

std::optional<uint64_t> InputSamplesAt(const ContainerWalk& walk, int fd, uint64_t frames, std::size_t frameBytes) {
    const std::optional<uint64_t> size = FileSize(fd);
    const std::optional<uint64_t> declared = walk.DeclaredFrames();
    if (!size || walk.container.empty() || !walk.dataStart || !declared || *declared != frames) return std::nullopt;
    // Dividing the space left, rather than multiplying the frame count, keeps a huge declared
    // count from overflowing.
    if (walk.format->frameBytes != frameBytes || frames > (*size - *walk.dataStart) / frameBytes) return std::nullopt;
    return walk.dataStart;
}

bool LibsndfileReadsTheSame(SNDFILE* input, int fd, uint64_t start, uint64_t frames, const FrameForm& form) {
    const uint64_t n = std::min<uint64_t>(frames, 64);
    const std::size_t bytes = std::size_t(n) * form.frameBytes();
    std::vector<unsigned char> read(bytes), there(bytes);
    bool same = n > 0;
    // With 100 frames the two windows start at 0 and 36; with 64 or fewer both start at 0.
    for (const uint64_t first : {uint64_t{0}, frames - n}) {
        same = same && sf_seek(input, sf_count_t(first), SEEK_SET) == sf_count_t(first) &&
               ReadFrames(input, form, read.data(), sf_count_t(n)) == sf_count_t(n) &&
               pread(fd, there.data(), bytes, off_t(start + first * form.frameBytes())) == ssize_t(bytes) &&
               read == there;
    }
    // The rewind comes first in the condition, so it happens even after a mismatch.
    return sf_seek(input, 0, SEEK_SET) == 0 && same;
}

std::optional<uint64_t> BeginOutputSamples(SNDFILE* output, int fd, const FrameForm& form) {
    const std::vector<unsigned char> zeros(form.frameBytes(), 0);
    if (WriteFrames(output, form, zeros.data(), 1) != 1) return std::nullopt;
    const std::optional<uint64_t> size = FileSize(fd);
    const ContainerWalk walk = WalkContainer(DescriptorBytes(fd), size, false);
    // The frame written must be the last bytes of the file, right where the walk starts the samples.
    if (size && walk.dataStart && walk.format && walk.format->frameBytes == form.frameBytes() &&
        *walk.dataStart + form.frameBytes() == *size)
        return walk.dataStart;
    // Rewinding lets the caller's next write through libsndfile replace the zero frame.
    sf_seek(output, 0, SEEK_SET);
    return std::nullopt;
}

bool EndOutputSamples(SNDFILE* output, int fd, uint64_t start, uint64_t frames, const FrameForm& form) {
    std::vector<unsigned char> last(form.frameBytes());
    // At least one frame must have been written: with 0 the subtraction would wrap.
    const uint64_t at = start + (frames - 1) * form.frameBytes();
    if (pread(fd, last.data(), last.size(), off_t(at)) != ssize_t(last.size())) return false;
    if (sf_seek(output, sf_count_t(frames - 1), SEEK_SET) != sf_count_t(frames - 1)) return false;
    return WriteFrames(output, form, last.data(), 1) == 1;
}

}  // namespace polflip::host
