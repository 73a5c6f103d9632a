// The container's own account of an audio file: its format chunk (how the samples are coded),
// where the samples start, the length its header declares and the chunks around them, read by
// a walk of the header that shares nothing with libsndfile. A second reading of what libsndfile
// reports, so that a header it misreads is caught rather than flipped into noise; the same walk
// serves a file by name and the first bytes of a pipe as they stream by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace polflip::host {

// Random access to the bytes of a file, or to the first bytes of a stream held so far.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills `into` with the `count` bytes at `at`; false when they are not all there (yet).
    virtual bool Read(uint64_t at, void* into, std::size_t count) const = 0;
};

// The bytes held in memory.
class MemoryBytes : public ByteSource {
public:
    MemoryBytes(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Read(uint64_t at, void* into, std::size_t count) const override;

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// The bytes of the file open on `fd`, read without moving its offset.
class DescriptorBytes : public ByteSource {
public:
    explicit DescriptorBytes(int fd) : fd_(fd) {}
    bool Read(uint64_t at, void* into, std::size_t count) const override;

private:
    int fd_;
};

enum class Coding { Unknown, Int, Float, ALaw, ULaw, Other };

// How the samples are coded, as the format chunk (fmt, COMM, desc, the AU header) says.
struct SampleCoding {
    Coding coding = Coding::Unknown;
    int bits = 0;  // bits per sample as the header gives them (the container's, in WAV)
    int channels = 0;
    double rate = 0;
    uint16_t code = 0;  // WAV's format code (the subformat's, in the extensible form)
    bool extensible = false;
    uint32_t frameBytes = 0;  // the bytes of one frame of plain samples (0: coded, or not known)
};

// A chunk's header as the walk met it.
struct WalkedChunk {
    std::string id;     // four characters (the first four of a W64 GUID)
    std::string list;   // a LIST chunk's list type ("INFO", "adtl"), else empty
    uint64_t at = 0;    // where its header starts
    uint64_t head = 0;  // the header's bytes (8, 12 or 24)
    uint64_t size = 0;  // its data's bytes, as declared
};

struct ContainerWalk {
    std::string container;               // "WAV", "RF64", "W64", "AIFF", "CAF", "AU"; empty: none walked
    std::optional<SampleCoding> format;  // from the format chunk, when the walk met one
    std::optional<uint64_t> dataStart;   // where the first sample's bytes are
    // Where the bytes that the header declares end: the samples' end, or the end of a chunk
    // before them that runs past the file; none when the header gives no length (a streamed file).
    std::optional<uint64_t> declaredEnd;
    std::vector<WalkedChunk> chunks;  // in file order, the data chunk among them
    bool needMore = false;            // the source ended before the walk reached the samples
    bool gaveUp = false;              // more chunks than a walk follows (kMaxWalkedChunks)
    bool bigEndian = false;           // sizes and samples (RIFX, AIFF, CAF, AU)

    // The frames the header declares, where its samples are plain and their length is given.
    std::optional<uint64_t> DeclaredFrames() const;
};

// A walk stops after this many chunks, whatever the file claims: a header that long is damaged
// or made to hold the host up.
constexpr int kMaxWalkedChunks = 1 << 16;

// Walks the header at the start of `source` up to the samples and, with `pastData`, the chunks
// after them up to `size` (the file's length; none for a stream, whose walk stops at the
// samples). Any bytes: a damaged header ends the walk where it stops making sense.
ContainerWalk WalkContainer(const ByteSource& source, std::optional<uint64_t> size, bool pastData);

}  // namespace polflip::host
