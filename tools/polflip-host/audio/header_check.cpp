/*
 * Compares the coding that a WAV-family file declares in its fmt chunk with the subtype libsndfile
 * reported, and words any mismatch as a refusal. HeaderDisagreement reads the first bytes of the
 * file, FindFormat walks the chunks in them, and ReadFmt extracts the code that is then matched
 * against the subtype. Whatever cannot be checked, such as a failed read or a fmt chunk outside
 * those bytes, counts as no disagreement.
 */
#include "audio/header_check.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sample_format.h"

namespace polflip::host {

namespace {

// Assembled byte by byte, so neither the host's byte order nor alignment matters: bytes 34 12 give
// 0x1234.
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
// The upper half is widened before the shift; as a promoted int, a value of 0x8000 or more would
// overflow when moved up 16 bits.
uint32_t Le32(const unsigned char* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

constexpr uint16_t kPcm = 1, kFloat = 3, kALaw = 6, kULaw = 7, kExtensible = 0xFFFE;

// The fmt chunk's format code (for the extensible form, its subformat's) and bits per sample.
struct FormatCode {
    uint16_t code = 0;
    // Used only in the message; it takes no part in the comparison.
    uint16_t bits = 0;
    bool extensible = false;
};

// The plain fields end at byte 16 (bits per sample sits at 14). The extensible form needs 40,
// because its 16-byte subformat GUID starts at 24. On false, `out` may be partly filled.
bool ReadFmt(const unsigned char* fmt, std::size_t size, FormatCode& out) {
    if (size < 16) return false;
    out.code = Le16(fmt);
    out.bits = Le16(fmt + 14);
    if (out.code == kExtensible) {
        if (size < 40) return false;
        out.extensible = true;
        out.code = Le16(fmt + 24);  // the first two bytes of the subformat GUID
    }
    return true;
}

// Walks the chunks of a RIFF/RF64 (4-byte ids, 2-byte alignment) or W64 (16-byte ids, sizes
// that count the chunk's header, 8-byte alignment) file for its fmt chunk.
bool FindFormat(const std::vector<unsigned char>& head, FormatCode& out) {
    const std::size_t n = head.size();
    if (n >= 12 && (!std::memcmp(head.data(), "RIFF", 4) || !std::memcmp(head.data(), "RF64", 4)) &&
        !std::memcmp(head.data() + 8, "WAVE", 4)) {
        for (std::size_t at = 12; at + 8 <= n;) {
            const uint32_t size = Le32(&head[at + 4]);
            // The first fmt chunk decides. It must lie wholly within the bytes read, otherwise the
            // file goes unchecked.
            if (!std::memcmp(&head[at], "fmt ", 4)) return at + 8 + size <= n && ReadFmt(&head[at + 8], size, out);
            at += 8 + size + (size & 1);
        }
        return false;
    }
    static const unsigned char kRiff[4] = {'r', 'i', 'f', 'f'}, kFmt[4] = {'f', 'm', 't', ' '};
    // W64 opens with a 16-byte id, an 8-byte size and another 16-byte id, so its chunks start at
    // 40. Only the first four bytes of an id are compared; lower case tells it from RIFF.
    if (n >= 40 && !std::memcmp(head.data(), kRiff, 4)) {
        for (std::size_t at = 40; at + 24 <= n;) {
            const uint64_t size = Le64(&head[at + 16]);
            // The size includes the 24-byte chunk header, so a 40-byte fmt payload is stored as
            // 64. A smaller value would make `size - 24` wrap, and a zero would keep the walk in
            // place.
            if (size < 24) return false;
            if (!std::memcmp(&head[at], kFmt, 4)) return at + size <= n && ReadFmt(&head[at + 24], size - 24, out);
            at += std::size_t((size + 7) & ~uint64_t{7});
        }
    }
    return false;
}

const char* CodeName(uint16_t code) {
    switch (code) {
        case kPcm: return "integer PCM";
        case kFloat: return "IEEE float";
        case kALaw: return "A-law";
        case kULaw: return "u-law";
        default: return "another coding";
    }
}

}  // namespace

std::string HeaderDisagreement(int fd, const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 && major != SF_FORMAT_W64)
        return "";
    std::vector<unsigned char> head(4096);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got <= 0) return "";
    // Cut to what was really read, since FindFormat takes the vector's size as its bound.
    head.resize(std::size_t(got));
    FormatCode header;
    if (!FindFormat(head, header)) return "";
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    bool agrees = true;
    switch (header.code) {
        // Only the kind of coding is compared: any integer PCM subtype agrees with code 1,
        // whatever its width.
        case kPcm:
            agrees = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 ||
                     subtype == SF_FORMAT_PCM_32;
            break;
        case kFloat: agrees = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; break;
        case kALaw: agrees = subtype == SF_FORMAT_ALAW; break;
        case kULaw: agrees = subtype == SF_FORMAT_ULAW; break;
        default: return "";  // codecs: libsndfile's own reading is all there is
    }
    if (agrees) return "";
    return "its header says " + std::to_string(header.bits) + "-bit " + CodeName(header.code) + " (format code " +
           std::to_string(header.code) + (header.extensible ? ", in the extensible form" : "") +
           "), but libsndfile reads it as " + ClassifySampleFormat(info.format).name +
           "; refused, as its samples would be misread (convert it first, e.g. with ffmpeg -c:a pcm_f32le to .wav)";
}

}  // namespace polflip::host
