/*
 * Cuts a fixed-blocksize FLAC file into byte ranges that begin on frame boundaries, so that each
 * can be handled apart. ReadFlacStream first establishes the stream's shape and where its audio
 * starts; SplitFlacStream then steps through the file by the wanted range size and has FindCut
 * locate the next provable frame at each step. Since the sync pattern can also occur inside
 * compressed audio, a candidate counts only if its header fits the stream, its CRC-16 holds and
 * the expected frame or the end of the file follows. File access is by pread, which leaves the
 * descriptor's position alone.
 */
#include "frames/flac_ranges.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frames/flac_crc.h"
#include "frames/flac_frame_number.h"

namespace polflip::host {

namespace {

// Fills `into` with up to `count` bytes at `at`; the bytes read.
std::size_t ReadUpTo(int fd, unsigned char* into, std::size_t count, uint64_t at) {
    // A short count means the file ended or a read failed; callers compare it with what they asked
    // for.
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, into + got, count - got, off_t(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

uint64_t BigEndian(const unsigned char* bytes, std::size_t count) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// A header of this stream's frames at `bytes`.
bool StreamHeader(const unsigned char* bytes, std::size_t count, const FlacStream& stream, FlacFrameHeader& header) {
    // A header may leave its sample size to the stream, shown as 0 bits. Only the last frame of a
    // stream may be short, hence a block size up to the stream's; the last test requires the
    // frame's first sample to lie within the declared total.
    return ParseFlacFrameHeader(bytes, count, header) && header.channels == unsigned(stream.channels) &&
           (header.bits == 0 || header.bits == unsigned(stream.bits)) && header.blockSize <= stream.blockSize &&
           uint64_t(header.number) * stream.blockSize < stream.frames;
}

// The longest a frame of this stream can be: STREAMINFO's figure, else samples stored verbatim.
uint64_t LongestFrame(const FlacStream& stream) {
    if (stream.maxFrameBytes) return stream.maxFrameBytes;
    // A generous bound, with a spare byte for each sample: 4096 samples of 16-bit stereo give 4096
    // * 2 * 3 + 1024 = 25600 bytes.
    return uint64_t(stream.blockSize) * unsigned(stream.channels) * (unsigned(stream.bits) / 8 + 1) + 1024;
}

// A frame found where a cut can be made.
struct Cut {
    uint64_t at;
    uint32_t number;
};

// The first frame at or after `from` (and before `until`) whose CRC-16 holds up to the header
// of the next frame (or to the end of the file, for the last).
std::optional<Cut> FindCut(int fd, const FlacStream& stream, uint64_t from, uint64_t until) {
    const uint64_t longest = LongestFrame(stream);
    // Numbers start at 0: 10000 frames in blocks of 4096 make the last number 9999 / 4096 = 2.
    const uint64_t lastNumber = (stream.frames - 1) / stream.blockSize;
    // The frames that may start in the window, and the one after each.
    constexpr uint64_t kWindow = 64 << 10;
    std::vector<unsigned char> bytes;
    for (uint64_t at = from; at < until; at += kWindow) {
        // Reading past the window lets a frame that starts near its end be seen whole, together
        // with the header after it.
        const uint64_t span = std::min<uint64_t>(kWindow + 2 * longest + 32, stream.end - at);
        bytes.resize(span);
        const std::size_t got = ReadUpTo(fd, bytes.data(), span, at);
        const std::size_t last = std::min<std::size_t>(got, std::min<uint64_t>(kWindow, until - at));
        for (std::size_t p = 0; p + 1 < last; ++p) {
            if (bytes[p] != 0xFF || bytes[p + 1] != 0xF8) continue;
            FlacFrameHeader header;
            if (!StreamHeader(bytes.data() + p, got - p, stream, header)) continue;
            // `end` is one past the frame, whose last two bytes hold the CRC. The length test
            // comes first so that the subtraction cannot wrap.
            const auto frameOk = [&](std::size_t end) {
                return end >= p + header.bytes + 2 &&
                       FlacCrc16(bytes.data() + p, end - p - 2) == BigEndian(bytes.data() + end - 2, 2);
            };
            // The last frame has no successor to confirm it, so it must run exactly to the end of
            // the file.
            if (header.number == lastNumber) {
                if (at + got == stream.end && frameOk(got)) return Cut{at + p, header.number};
                continue;
            }
            const std::size_t limit = std::min<std::size_t>(got, p + longest + 32);
            // A sync pattern within the frame's own data can look like the next header, so the
            // search goes on until the number is one higher and the CRC-16 holds. The cheap tests
            // run before the CRC, which covers the whole candidate.
            for (std::size_t q = p + header.bytes + 2; q + 1 < limit; ++q) {
                FlacFrameHeader next;
                if (bytes[q] == 0xFF && bytes[q + 1] == 0xF8 && StreamHeader(bytes.data() + q, got - q, stream, next) &&
                    next.number == header.number + 1 && frameOk(q))
                    return Cut{at + p, header.number};
            }
        }
        // The file gave less than its recorded size promised, so searching further is pointless.
        if (got < span) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FlacStreamInfo> ReadFlacStreamInfo(int fd) {
    unsigned char head[4 + 4 + 34];
    // STREAMINFO must be the first block: type 0 in the low seven bits (the top bit marks the last
    // block) and a length of 34.
    if (ReadUpTo(fd, head, sizeof head, 0) != sizeof head || std::memcmp(head, "fLaC", 4) != 0 ||
        (head[4] & 0x7F) != 0 || BigEndian(head + 5, 3) != 34)
        return std::nullopt;
    FlacStreamInfo info;
    std::memcpy(info.body, head + 8, 34);
    const unsigned char* body = info.body;
    info.minBlock = unsigned(BigEndian(body, 2)), info.maxBlock = unsigned(BigEndian(body + 2, 2));
    info.maxFrameBytes = unsigned(BigEndian(body + 7, 3));
    // Fields here straddle bytes: 0x42 followed by 0xF0 gives 2 channels and 16 bits, both being
    // stored less one.
    info.channels = int(((body[12] >> 1) & 0x07) + 1);
    info.bits = int((((body[12] & 1) << 4) | (body[13] >> 4)) + 1);
    // The frame total has 36 bits, the top four from the byte shared with the sample size.
    info.frames = (uint64_t(body[13] & 0x0F) << 32) | BigEndian(body + 14, 4);
    std::memcpy(info.md5.data(), body + 18, 16);
    return info;
}

std::optional<FlacStream> ReadFlacStream(int fd) {
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
    const std::optional<FlacStreamInfo> info = ReadFlacStreamInfo(fd);
    // Positions are computed as frame number times block size, which needs equal blocks; a total
    // of 0 means unknown and would leave the last range without a length.
    if (!info || info->minBlock != info->maxBlock || info->minBlock < 16 || info->frames == 0) return std::nullopt;
    FlacStream stream;
    stream.end = uint64_t(file.st_size);
    std::memcpy(stream.streamInfo, info->body, 34);
    stream.maxFrameBytes = info->maxFrameBytes;
    stream.channels = info->channels;
    stream.bits = info->bits;
    stream.frames = info->frames;
    stream.blockSize = info->minBlock;
    // The metadata blocks, to the one marked last.
    uint64_t at = 4;
    // Each pass moves at least four bytes on and the end of the file bounds it, so a chain with no
    // last block still terminates.
    for (bool last = false; !last;) {
        unsigned char block[4];
        if (ReadUpTo(fd, block, 4, at) != 4) return std::nullopt;
        last = block[0] & 0x80;
        at += 4 + BigEndian(block + 1, 3);
        if (at > stream.end) return std::nullopt;
    }
    stream.audioAt = at;
    unsigned char first[32];
    const std::size_t got = ReadUpTo(fd, first, sizeof first, at);
    FlacFrameHeader header;
    // Frame 0 must sit right after the metadata, because the split takes this offset as its first
    // cut without searching.
    if (!StreamHeader(first, got, stream, header) || header.number != 0) return std::nullopt;
    return stream;
}

std::vector<FlacRange> SplitFlacStream(int fd, const FlacStream& stream, uint64_t rangeBytes) {
    std::vector<Cut> cuts{{stream.audioAt, 0}};
    // The floor also keeps the step from being 0, which would loop forever.
    rangeBytes = std::max<uint64_t>(rangeBytes, 4096);
    for (uint64_t target = stream.audioAt + rangeBytes; target < stream.end; target += rangeBytes) {
        const std::optional<Cut> cut = FindCut(fd, stream, std::max(target, cuts.back().at + 1), stream.end);
        // With no further cut to be found, the rest of the file stays in the last range.
        if (!cut) break;
        // Numbers must rise from cut to cut, or the frame count of a range would wrap below zero.
        if (cut->number <= cuts.back().number) continue;
        cuts.push_back(*cut);
        // Moving the target up to the cut makes the next range start at least a full step later.
        target = std::max(target, cut->at);
    }
    std::vector<FlacRange> ranges;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        FlacRange range;
        range.at = cuts[i].at;
        range.firstFrame = cuts[i].number;
        const bool last = i + 1 == cuts.size();
        range.end = last ? stream.end : cuts[i + 1].at;
        const uint64_t first = uint64_t(cuts[i].number) * stream.blockSize;
        // With cuts at numbers 0 and 10, blocks of 4096 and 50000 frames in all, the ranges hold
        // 40960 and 9040. The last takes the remainder, so the counts add up to the declared
        // total.
        range.frames = (last ? stream.frames : uint64_t(cuts[i + 1].number) * stream.blockSize) - first;
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace polflip::host
