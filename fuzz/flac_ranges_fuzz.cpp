// libFuzzer target for the FLAC ranges: a FLAC input is outside input, cut at frame headers the
// host finds itself and decoded by several threads. Any bytes: nothing is read out of bounds,
// the ranges of a stream that can be cut follow one another over every byte after the metadata
// and share its frames out without loss, and a reading that reports no error gives exactly the
// frames its STREAMINFO declares, in blocks no larger than asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frames/flac_ranges.h"
#include "frames/parallel_flac_reader.h"

namespace {

using namespace polflip::host;

void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const int fd = memfd_create("flac", MFD_CLOEXEC);
    if (fd < 0) return 0;
    for (std::size_t at = 0; at < size;) {
        const ssize_t put = write(fd, data + at, size - at);
        if (put <= 0) {
            close(fd);
            return 0;
        }
        at += std::size_t(put);
    }
    if (const std::optional<FlacStream> stream = ReadFlacStream(fd)) {
        const std::vector<FlacRange> ranges = SplitFlacStream(fd, *stream, 256);
        Require(!ranges.empty() && ranges.front().at == stream->audioAt && ranges.back().end == stream->end);
        uint64_t frames = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            Require(ranges[i].frames > 0 && ranges[i].at < ranges[i].end);
            if (i + 1 < ranges.size())
                Require(ranges[i].end == ranges[i + 1].at && ranges[i].firstFrame < ranges[i + 1].firstFrame);
            frames += ranges[i].frames;
        }
        Require(frames == stream->frames);
        constexpr std::size_t kBlockFrames = 64;
        if (std::unique_ptr<ParallelFlacReader> reader =
                ParallelFlacReader::Open(fd, stream->channels, stream->bits, kBlockFrames, 2)) {
            uint64_t read = 0;
            while (const FrameBlock* block = reader->Next()) {
                Require(block->frames > 0 && block->frames <= kBlockFrames);
                read += block->frames;
                reader->Done(block);
            }
            Require(read <= stream->frames);
            if (reader->error().empty()) Require(read == stream->frames);
        }
    }
    close(fd);
    return 0;
}
