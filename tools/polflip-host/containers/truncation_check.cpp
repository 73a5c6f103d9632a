/*
 * Compares a file's size with the offset at which its header says the samples end, and puts any
 * shortfall into words. The opening bytes select a reader for the container, which finds the
 * sample data, in most formats by stepping from chunk to chunk, and returns that offset, or
 * nothing when no length can be had. Nothing counts as no problem. The readers use positioned
 * reads and share no state.
 */
#include "containers/truncation_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace polflip::host {

namespace {

// Put together byte by byte, so the result does not depend on the machine's byte order. The bytes
// 24 08 00 00 give 0x824, or 2084, here and 0x24080000 in Be32.
uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
uint64_t Be64(const unsigned char* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

bool ReadAt(int fd, uint64_t at, void* into, std::size_t size) {
    return pread(fd, into, size, off_t(at)) == ssize_t(size);
}

// A chunk walk gives up after this many chunks: a header that long is damaged, and the check
// must not take longer than the file's reading does.
constexpr int kMaxChunks = 4096;

// Where the data chunk's declared bytes end, or nothing when the header gives no length (a
// streamed file's "unknown" size) or cannot be walked; the walks stop at the end of the file.
std::optional<uint64_t> RiffDataEnd(int fd, uint64_t fileSize, bool rf64) {
    uint64_t ds64DataSize = 0;
    // Starts past the 12 bytes of form name, size and WAVE. A 16-byte fmt chunk at 12 puts the
    // next chunk at 36; data of 1000 bytes there ends at 1044, so a file of 800 bytes lacks 244.
    uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize; ++n) {
        unsigned char chunk[8 + 16];
        if (!ReadAt(fd, at, chunk, 8)) return std::nullopt;
        const uint32_t size = Le32(chunk + 4);
        // The ds64 body starts with two 64-bit sizes, the whole file's and then the data's, so the
        // second is at chunk + 16. It stands in for the data chunk's own 32-bit field when that
        // holds 0xFFFFFFFF.
        if (rf64 && !std::memcmp(chunk, "ds64", 4) && size >= 16 && ReadAt(fd, at + 8, chunk + 8, 16))
            ds64DataSize = Le64(chunk + 16);
        if (!std::memcmp(chunk, "data", 4)) {
            if (rf64 && size == 0xFFFFFFFFu) return at + 8 + ds64DataSize;
            if (size == 0xFFFFFFFFu || size == 0) return std::nullopt;
            return at + 8 + size;
        }
        // A chunk before the samples that runs past the end: the samples are all missing.
        if (at + 8 + uint64_t(size) > fileSize) return at + 8 + uint64_t(size);
        // Chunks start at even offsets, so an odd size is followed by a pad byte: size 5 takes 8 +
        // 5 + 1 = 14 bytes.
        at += 8 + uint64_t(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<uint64_t> W64DataEnd(int fd, uint64_t fileSize) {
    uint64_t at = 40;
    for (int n = 0; n < kMaxChunks && at + 24 <= fileSize; ++n) {
        unsigned char chunk[24];
        if (!ReadAt(fd, at, chunk, 24)) return std::nullopt;
        const uint64_t size = Le64(chunk + 16);
        // W64 sizes count the 24-byte chunk header, so a smaller one is damage, and 0 would keep
        // the walk in place. The step below rounds up to a multiple of 8: 50 becomes 56.
        if (size < 24) return std::nullopt;
        if (!std::memcmp(chunk, "data", 4) || at + size > fileSize) return at + size;
        at += (size + 7) & ~uint64_t{7};
    }
    return std::nullopt;
}

std::optional<uint64_t> AiffDataEnd(int fd, uint64_t fileSize) {
    uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize; ++n) {
        unsigned char chunk[8];
        if (!ReadAt(fd, at, chunk, 8)) return std::nullopt;
        const uint32_t size = Be32(chunk + 4);
        // SSND's size already covers the 8 bytes of offset and block size before the samples, so
        // the end needs no allowance for them.
        if (!std::memcmp(chunk, "SSND", 4)) return size ? std::optional<uint64_t>(at + 8 + size) : std::nullopt;
        if (at + 8 + uint64_t(size) > fileSize) return at + 8 + uint64_t(size);
        at += 8 + uint64_t(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<uint64_t> AuDataEnd(int fd) {
    unsigned char head[12];
    if (!ReadAt(fd, 0, head, sizeof head) || std::memcmp(head, ".snd", 4)) return std::nullopt;
    const uint32_t size = Be32(head + 8);
    if (size == 0xFFFFFFFFu) return std::nullopt;
    // AU has no chunks to walk: the header gives the samples' offset and length, so 24 and 1000
    // end at 1024.
    return uint64_t(Be32(head + 4)) + size;
}

std::optional<uint64_t> CafDataEnd(int fd, uint64_t fileSize) {
    uint64_t at = 8;
    for (int n = 0; n < kMaxChunks && at + 12 <= fileSize; ++n) {
        unsigned char chunk[12];
        if (!ReadAt(fd, at, chunk, 12)) return std::nullopt;
        const int64_t size = int64_t(Be64(chunk + 4));
        // CAF sizes are signed, and -1 marks data of unknown length, which gives no end to check
        // against.
        if (!std::memcmp(chunk, "data", 4)) return size < 0 ? std::nullopt : std::optional<uint64_t>(at + 12 + uint64_t(size));
        if (size < 0) return std::nullopt;
        if (at + 12 + uint64_t(size) > fileSize) return at + 12 + uint64_t(size);
        at += 12 + uint64_t(size);
    }
    return std::nullopt;
}

std::optional<uint64_t> DataEnd(int fd, int major, uint64_t fileSize) {
    unsigned char magic[12];
    if (!ReadAt(fd, 0, magic, sizeof magic)) return std::nullopt;
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            if (std::memcmp(magic + 8, "WAVE", 4)) return std::nullopt;
            // The file's own magic, not libsndfile's format, decides between 32-bit and 64-bit
            // sizes.
            if (!std::memcmp(magic, "RIFF", 4) || !std::memcmp(magic, "RIFX", 4)) {
                if (!std::memcmp(magic, "RIFX", 4)) return std::nullopt;  // big-endian sizes: rare, not walked
                return RiffDataEnd(fd, fileSize, false);
            }
            if (!std::memcmp(magic, "RF64", 4)) return RiffDataEnd(fd, fileSize, true);
            return std::nullopt;
        case SF_FORMAT_W64: return std::memcmp(magic, "riff", 4) ? std::nullopt : W64DataEnd(fd, fileSize);
        case SF_FORMAT_AIFF:
            if (std::memcmp(magic, "FORM", 4) || (std::memcmp(magic + 8, "AIFF", 4) && std::memcmp(magic + 8, "AIFC", 4)))
                return std::nullopt;
            return AiffDataEnd(fd, fileSize);
        case SF_FORMAT_AU: return AuDataEnd(fd);
        case SF_FORMAT_CAF: return std::memcmp(magic, "caff", 4) ? std::nullopt : CafDataEnd(fd, fileSize);
        default: return std::nullopt;
    }
}

}  // namespace

std::string TruncationProblem(int fd, const SF_INFO& info) {
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return "";
    const uint64_t size = uint64_t(file.st_size);
    const std::optional<uint64_t> end = DataEnd(fd, info.format & SF_FORMAT_TYPEMASK, size);
    // Bytes after the samples are normal, as other chunks may follow them. Past this line the end
    // exceeds the size, so the unsigned subtraction below cannot wrap.
    if (!end || *end <= size) return "";
    return "the file is cut short: its header declares " + std::to_string(*end) + " bytes up to the end of its samples, "
           "the file has " + std::to_string(size) + " (" + std::to_string(*end - size) +
           " bytes of samples missing)";
}

}  // namespace polflip::host
