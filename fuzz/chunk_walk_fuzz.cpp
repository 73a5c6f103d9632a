// libFuzzer target for the host's walk of container headers (RIFF, RF64, W64, AIFF, CAF, AU):
// the input is a file's bytes. The walk must end without reading outside them, whatever they
// are; walked as a stream, growing a piece at a time, it must settle on the same samples' start,
// declared length and format as the whole bytes give, since a pipe's header is walked that way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "containers/container_walk.h"

namespace {

using namespace polflip::host;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameFormat(const std::optional<SampleCoding>& a, const std::optional<SampleCoding>& b) {
    if (!a || !b) return !a && !b;
    return a->coding == b->coding && a->bits == b->bits && a->channels == b->channels &&
           (a->rate == b->rate || (a->rate != a->rate && b->rate != b->rate)) && a->frameBytes == b->frameBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryBytes bytes(data, size);
    const ContainerWalk file = WalkContainer(bytes, size, true);
    Check(!file.needMore);
    for (const WalkedChunk& chunk : file.chunks) Check(chunk.at + chunk.head <= size);
    (void)file.DeclaredFrames();

    const ContainerWalk whole = WalkContainer(bytes, std::nullopt, false);
    // The prefixes a relay would walk, in pieces of a size the input's first byte chooses.
    const std::size_t piece = 1 + (size ? data[0] % 61 : 0);
    for (std::size_t held = 0;; held = std::min(size, held + piece)) {
        const ContainerWalk stream = WalkContainer(MemoryBytes(data, held), std::nullopt, false);
        if (!stream.needMore || held == size) {
            Check(stream.needMore == whole.needMore);
            Check(stream.container == whole.container);
            Check(stream.dataStart == whole.dataStart);
            Check(stream.declaredEnd == whole.declaredEnd);
            Check(SameFormat(stream.format, whole.format));
            break;
        }
    }
    return 0;
}
