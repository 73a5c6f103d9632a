/*
 * Walks the headers of a WAV, RF64, W64, AIFF, CAF or AU file to find how its samples are coded,
 * where they start and end by the headers' account, and which chunks surround them, without
 * reading the samples themselves. WalkContainer picks the walker by the first bytes; the walkers
 * share one Walker, which reads through a ByteSource and gathers the ContainerWalk. A walker stops
 * at the first header it cannot read or step over, and what was found up to there is still
 * returned. Without a known size, a failed read before the samples are reached sets needMore.
 */
#include "containers/container_walk.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace polflip::host {

bool MemoryBytes::Read(uint64_t at, void* into, std::size_t count) const {
    // Compares by subtraction, since at + count could wrap round and pass for a small number. A
    // read that ends exactly at size_ is allowed.
    if (at > size_ || count > size_ - at) return false;
    if (count) std::memcpy(into, bytes_ + at, count);
    return true;
}

bool DescriptorBytes::Read(uint64_t at, void* into, std::size_t count) const {
    auto* bytes = static_cast<unsigned char*>(into);
    while (count) {
        // pread leaves the descriptor's own file position alone and may return fewer bytes than
        // asked, hence the loop. End of file (0) counts as failure like an error does, and `into`
        // may then be partly filled.
        const ssize_t got = pread(fd_, bytes, count, off_t(at));
        if (got <= 0) return false;
        bytes += got;
        at += uint64_t(got);
        count -= std::size_t(got);
    }
    return true;
}

namespace {

// These build numbers byte by byte, so neither the host's byte order nor the alignment of `p`
// matters. The bytes 0x34 0x12 give 0x1234 through Le16 and 0x3412 through Be16.
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
uint16_t Be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const unsigned char* p) { return uint32_t(Be16(p)) << 16 | Be16(p + 2); }
uint64_t Be64(const unsigned char* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
uint32_t U32(const unsigned char* p, bool big) { return big ? Be32(p) : Le32(p); }
uint16_t U16(const unsigned char* p, bool big) { return big ? Be16(p) : Le16(p); }

// Compares exactly four bytes, so `p` needs no terminator but must have four readable bytes.
bool Is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The walk's state: where it is and what it has found.
struct Walker {
    // `size` is empty for a stream whose length is unknown, which changes what a failed read
    // means. `pastData` asks for the chunks after the samples too, which also takes a known size.
    const ByteSource& source;
    std::optional<uint64_t> size;
    bool pastData;
    ContainerWalk walk;

    // Reads `count` bytes at `at`; a stream that has not brought them yet asks for more.
    bool Read(uint64_t at, void* into, std::size_t count) {
        // With a known size, a range outside the file fails here and never sets needMore, because
        // waiting cannot bring those bytes.
        if (size && (at > *size || count > *size - at)) return false;
        if (source.Read(at, into, count)) return true;
        // Once dataStart is set, a failed read no longer asks for more: what the walk is needed
        // for before the samples has been found.
        if (!size && !walk.dataStart) walk.needMore = true;
        return false;
    }
    // Whether a chunk at `at` of `bytes` in all would run past the end of the file.
    bool PastEnd(uint64_t at, uint64_t bytes) const { return size && (bytes > *size || at > *size - bytes); }
    // Whether the walk may take one more chunk.
    bool More() {
        // Bounds the walk on files made of countless tiny chunks. gaveUp is set when the limit is
        // reached, before it is known whether another chunk follows.
        if (walk.chunks.size() < std::size_t(kMaxWalkedChunks)) return true;
        walk.gaveUp = true;
        return false;
    }
    void Add(const char* id, const std::string& list, uint64_t at, uint64_t head, uint64_t bytes) {
        // The id in a header has no terminator, so at most four bytes are taken; an id with a zero
        // byte in it is cut short there.
        walk.chunks.push_back({std::string(id, strnlen(id, 4)), list, at, head, bytes});
    }
    // The samples start at `start`, with `bytes` of them declared (none: unknown); whether the
    // walk goes on past them.
    bool Data(uint64_t start, std::optional<uint64_t> bytes) {
        // declaredEnd is what the header claims, even when the file is shorter. A true result
        // implies that `bytes` has a value and that the samples lie within the file, so callers
        // may then step over them.
        walk.dataStart = start;
        if (bytes) walk.declaredEnd = start + *bytes;
        return pastData && bytes && size && !PastEnd(start, *bytes);
    }
};

// The bytes of a frame of `channels` samples of `bits` each, whole bytes a sample.
uint32_t PlainFrameBytes(int channels, int bits) {
    // Rounds each sample up to whole bytes: 2 channels of 24 bits give 6, and 2 of 12 bits give 4.
    // Counts out of range give 0, which DeclaredFrames takes as unknown.
    return channels > 0 && bits > 0 && bits <= 64 ? uint32_t(channels) * uint32_t((bits + 7) / 8) : 0;
}

// Needs at least 16 readable bytes at `fmt`, which both callers check. `bytes` says how many the
// file really supplied, so that the extensible fields are not taken from zero filling.
void ReadWaveFormat(const unsigned char* fmt, std::size_t bytes, bool big, SampleCoding& out) {
    constexpr uint16_t kPcm = 1, kFloat = 3, kALaw = 6, kULaw = 7, kExtensible = 0xFFFE;
    out.code = U16(fmt, big);
    out.channels = U16(fmt + 2, big);
    out.rate = U32(fmt + 4, big);
    out.bits = U16(fmt + 14, big);
    if (out.code == kExtensible && bytes >= 40) {
        out.extensible = true;
        out.code = U16(fmt + 24, big);  // the first two bytes of the subformat GUID
    }
    switch (out.code) {
        case kPcm: out.coding = Coding::Int; break;
        case kFloat: out.coding = Coding::Float; break;
        case kALaw: out.coding = Coding::ALaw; break;
        case kULaw: out.coding = Coding::ULaw; break;
        // An extensible header too short to hold its subformat keeps the code 0xFFFE and becomes
        // Unknown; a code that was read but has no case here becomes Other. Neither gets a
        // frameBytes.
        default: out.coding = out.code == kExtensible ? Coding::Unknown : Coding::Other;
    }
    if (out.coding == Coding::Int || out.coding == Coding::Float)
        out.frameBytes = PlainFrameBytes(out.channels, out.bits);
    else if (out.coding == Coding::ALaw || out.coding == Coding::ULaw)
        out.frameBytes = PlainFrameBytes(out.channels, 8);
}

// RIFF, RIFX and RF64: 4-byte ids, 32-bit sizes (RF64's data size in its ds64 chunk), 2-byte alignment.
void WalkRiff(Walker& w, bool rf64) {
    // Only RIFX sets bigEndian, so RF64 is read as little-endian like RIFF.
    const bool big = w.walk.bigEndian;
    std::optional<uint64_t> ds64Data;
    uint64_t at = 12;
    while (w.More()) {
        // Eight bytes are the chunk header; the last four have room for a LIST's type, which lies
        // at the start of its body.
        unsigned char head[12];
        if (!w.Read(at, head, 8)) return;
        const uint32_t size = U32(head + 4, big);
        std::string list;
        if (Is(head, "LIST") && size >= 4 && w.Read(at + 8, head + 8, 4))
            list.assign(reinterpret_cast<char*>(head + 8), 4);
        w.Add(reinterpret_cast<const char*>(head), list, at, 8, size);
        if (rf64 && Is(head, "ds64")) {
            unsigned char ds64[16];
            if (size < 16 || !w.Read(at + 8, ds64, sizeof ds64)) return;
            // The data size is the second 64-bit field of ds64, after the size of the whole file.
            // It is of use only if ds64 comes before the data chunk.
            ds64Data = Le64(ds64 + 8);
        } else if (Is(head, "fmt ")) {
            unsigned char fmt[40] = {};
            const std::size_t bytes = std::min<std::size_t>(size, sizeof fmt);
            if (size < 16 || !w.Read(at + 8, fmt, bytes)) return;
            w.walk.format.emplace();
            ReadWaveFormat(fmt, bytes, big, *w.walk.format);
        } else if (Is(head, "data")) {
            std::optional<uint64_t> bytes;
            // In RF64 a 32-bit size of all ones points to ds64; if that is missing or holds 0, the
            // length stays unknown. Any other size is taken as it stands, and 0 or all ones in a
            // plain RIFF also mean unknown.
            if (rf64 && size == 0xFFFFFFFFu) {
                if (ds64Data && *ds64Data) bytes = *ds64Data;
            } else if (size != 0 && size != 0xFFFFFFFFu) {
                bytes = size;
            }
            // Add stored the raw 32-bit field, which for RF64 may be only the marker, so the real
            // size replaces it, or 0 when unknown.
            w.walk.chunks.back().size = bytes.value_or(0);
            if (!w.Data(at + 8, bytes)) return;
            // Steps by the 64-bit length and skips the common step below, which would use the
            // 32-bit field. Data returned true, so `bytes` has a value.
            at += 8 + *bytes + (*bytes & 1);
            continue;
        }
        if (w.PastEnd(at + 8, size)) {
            if (!w.walk.dataStart) w.walk.declaredEnd = at + 8 + uint64_t(size);  // the samples are all missing
            return;
        }
        // An odd chunk is followed by a pad byte that its size does not count: a size of 5 moves
        // on by 8 + 5 + 1 = 14. Widening first keeps the sum from wrapping at 32 bits.
        at += 8 + uint64_t(size) + (size & 1);
    }
}

// W64: 16-byte GUID ids (the first four bytes say which), sizes that count the 24-byte header,
// 8-byte alignment.
void WalkW64(Walker& w) {
    // The first chunk follows a 16-byte GUID, an 8-byte file size and the 16-byte wave GUID.
    uint64_t at = 40;
    while (w.More()) {
        unsigned char head[24];
        if (!w.Read(at, head, sizeof head)) return;
        const uint64_t size = Le64(head + 16);
        // A size below its own header would wrap in the subtraction below, and a size of 0 would
        // keep the walk on the same chunk.
        if (size < 24) return;
        w.Add(reinterpret_cast<const char*>(head), "", at, 24, size - 24);
        if (Is(head, "fmt ")) {
            unsigned char fmt[40] = {};
            const std::size_t bytes = std::size_t(std::min<uint64_t>(size - 24, sizeof fmt));
            if (bytes < 16 || !w.Read(at + 24, fmt, bytes)) return;
            w.walk.format.emplace();
            ReadWaveFormat(fmt, bytes, false, *w.walk.format);
        } else if (Is(head, "data")) {
            // A streamed file's writer leaves the size at a value no file reaches.
            const std::optional<uint64_t> bytes =
                size >= (uint64_t{1} << 62) ? std::nullopt : std::optional<uint64_t>(size - 24);
            if (!w.Data(at + 24, bytes)) return;
        } else if (w.PastEnd(at, size)) {
            if (!w.walk.dataStart) w.walk.declaredEnd = at + size;
            return;
        }
        // Keeps the rounding and the addition below from wrapping when the size of the file is
        // unknown and PastEnd cannot refuse the chunk.
        if (size > (uint64_t{1} << 62)) return;
        // Rounds up to a multiple of 8: a chunk of 30 bytes, header included, moves on by 32.
        at += (size + 7) & ~uint64_t{7};
    }
}

// An 80-bit IEEE extended number (AIFF's sample rate).
double Extended(const unsigned char* p) {
    // The low 15 bits of the first two bytes are the exponent, biased by 16383, and the top bit is
    // the sign. The mantissa holds its integer bit explicitly, hence the further 63. For 44100 the
    // exponent is 0x400E (16398) and the mantissa 0xAC44 followed by zeros, so 44100 * 2^48 is
    // scaled by 2^-48.
    const int exponent = (p[0] & 0x7F) << 8 | p[1];
    const uint64_t mantissa = Be64(p + 2);
    if (!exponent && !mantissa) return 0;
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return p[0] & 0x80 ? -value : value;
}

// Sets `bits` for the float types, whose width follows from the type whatever the header says; for
// the others the header's value stays.
Coding AiffCoding(const unsigned char* type, int& bits) {
    if (Is(type, "NONE") || Is(type, "twos") || Is(type, "sowt") || Is(type, "in24") || Is(type, "in32") ||
        Is(type, "42ni") || Is(type, "23ni") || Is(type, "raw "))
        return Coding::Int;
    if (Is(type, "fl32") || Is(type, "FL32")) return bits = 32, Coding::Float;
    if (Is(type, "fl64") || Is(type, "FL64")) return bits = 64, Coding::Float;
    if (Is(type, "ulaw") || Is(type, "ULAW")) return Coding::ULaw;
    if (Is(type, "alaw") || Is(type, "ALAW")) return Coding::ALaw;
    return Coding::Other;
}

void ReadAiffCommon(const unsigned char* comm, uint32_t size, bool aifc, SampleCoding& out) {
    out.channels = Be16(comm);
    out.bits = Be16(comm + 6);
    out.rate = Extended(comm + 8);
    // The compression type is at byte 18, so it takes an AIFC chunk of at least 22 bytes;
    // otherwise the samples count as integers. This must come after out.bits is read and before
    // frameBytes is worked out, as AiffCoding may change the bits.
    out.coding = aifc && size >= 22 ? AiffCoding(comm + 18, out.bits) : Coding::Int;
    if (out.coding == Coding::ULaw || out.coding == Coding::ALaw) out.frameBytes = PlainFrameBytes(out.channels, 8);
    else if (out.coding != Coding::Other) out.frameBytes = PlainFrameBytes(out.channels, out.bits);
}

void WalkAiff(Walker& w, bool aifc) {
    uint64_t at = 12;
    while (w.More()) {
        unsigned char head[8];
        if (!w.Read(at, head, sizeof head)) return;
        const uint32_t size = Be32(head + 4);
        w.Add(reinterpret_cast<const char*>(head), "", at, 8, size);
        if (Is(head, "COMM")) {
            unsigned char comm[22] = {};
            if (size < 18 || !w.Read(at + 8, comm, std::min<std::size_t>(size, sizeof comm))) return;
            w.walk.format.emplace();
            ReadAiffCommon(comm, size, aifc, *w.walk.format);
        } else if (Is(head, "SSND")) {
            unsigned char offset[8];
            if (!w.Read(at + 8, offset, sizeof offset)) return;
            // The samples come after an 8-byte header, a 4-byte offset, a 4-byte block size and
            // `skip` further bytes. With a size of 1008 and no offset, 1000 bytes start at `at` +
            // 16.
            const uint64_t skip = Be32(offset);
            // A streamed file's writer leaves the size at 0.
            const std::optional<uint64_t> bytes =
                size == 0 ? std::nullopt : std::optional<uint64_t>(size >= 8 + skip ? size - 8 - skip : 0);
            if (!w.Data(at + 16 + skip, bytes)) return;
        } else if (w.PastEnd(at + 8, size)) {
            if (!w.walk.dataStart) w.walk.declaredEnd = at + 8 + uint64_t(size);
            return;
        }
        at += 8 + uint64_t(size) + (size & 1);
    }
}

// CAF: 4-byte ids, signed 64-bit sizes (-1: the data runs to the end of the file), no alignment.
void WalkCaf(Walker& w) {
    // The file header is 8 bytes: the magic, a version and flags.
    uint64_t at = 8;
    while (w.More()) {
        unsigned char head[12];
        if (!w.Read(at, head, sizeof head)) return;
        const int64_t size = int64_t(Be64(head + 4));
        w.Add(reinterpret_cast<const char*>(head), "", at, 12, size < 0 ? 0 : uint64_t(size));
        if (Is(head, "desc")) {
            unsigned char desc[32];
            if (size < 32 || !w.Read(at + 12, desc, sizeof desc)) return;
            SampleCoding& out = w.walk.format.emplace();
            uint64_t rateBits = Be64(desc);
            // The rate is a big-endian double: its bits are first put in the host's order as an
            // integer, then copied into the double unchanged.
            std::memcpy(&out.rate, &rateBits, sizeof out.rate);
            const uint32_t flags = Be32(desc + 12);
            out.channels = int(Be32(desc + 24));
            out.bits = int(Be32(desc + 28));
            if (Is(desc + 8, "lpcm")) out.coding = flags & 1 ? Coding::Float : Coding::Int;
            else if (Is(desc + 8, "ulaw")) out.coding = Coding::ULaw;
            else if (Is(desc + 8, "alaw")) out.coding = Coding::ALaw;
            else out.coding = Coding::Other;
            // With one frame to a packet, the packet's byte count is the frame's, so it is used
            // directly rather than worked out from the bits. Otherwise frameBytes is left unset.
            if (out.coding != Coding::Other && Be32(desc + 20) == 1) out.frameBytes = Be32(desc + 16);
        } else if (Is(head, "data")) {
            // The data chunk starts with a 4-byte edit count.
            const std::optional<uint64_t> bytes = size < 4 ? std::nullopt : std::optional<uint64_t>(uint64_t(size) - 4);
            if (!w.Data(at + 16, bytes)) return;
        } else if (size < 0) {
            return;
        } else if (w.PastEnd(at + 12, uint64_t(size))) {
            if (!w.walk.dataStart) w.walk.declaredEnd = at + 12 + uint64_t(size);
            return;
        }
        // Bounds the step so that `at` cannot wrap when the file's size is unknown. No pad byte is
        // added, unlike in RIFF and AIFF.
        if (size < 0 || uint64_t(size) > (uint64_t{1} << 62)) return;
        at += 12 + uint64_t(size);
    }
}

// AU has one fixed header and no chunks, so the walk's chunk list stays empty.
void WalkAu(Walker& w) {
    unsigned char head[24];
    if (!w.Read(0, head, sizeof head)) return;
    const bool big = w.walk.bigEndian;
    const uint32_t start = U32(head + 4, big), bytes = U32(head + 8, big), encoding = U32(head + 12, big);
    SampleCoding& out = w.walk.format.emplace();
    out.rate = U32(head + 16, big);
    out.channels = int(U32(head + 20, big));
    switch (encoding) {
        case 1: out.coding = Coding::ULaw, out.bits = 8; break;
        case 2:
        case 3:
        case 4:
        // Encodings 2 to 5 are integers of 8, 16, 24 and 32 bits: encoding 3 gives (3 - 1) * 8 =
        // 16.
        case 5: out.coding = Coding::Int, out.bits = int(encoding - 1) * 8; break;
        case 6: out.coding = Coding::Float, out.bits = 32; break;
        case 7: out.coding = Coding::Float, out.bits = 64; break;
        case 27: out.coding = Coding::ALaw, out.bits = 8; break;
        default: out.coding = Coding::Other;
    }
    if (out.coding != Coding::Other) out.frameBytes = PlainFrameBytes(out.channels, out.bits);
    // The header itself says where the samples start. The result is ignored because nothing after
    // them is walked.
    w.Data(start, bytes == 0xFFFFFFFFu ? std::nullopt : std::optional<uint64_t>(bytes));
}

}  // namespace

std::optional<uint64_t> ContainerWalk::DeclaredFrames() const {
    // Needs a frame size other than 0, which also guards the division. The count follows the
    // header, not the bytes present, and drops a partial last frame: samples from 44 to 176444 at
    // 4 bytes a frame give 44100.
    if (!format || !format->frameBytes || !dataStart || !declaredEnd || *declaredEnd < *dataStart) return std::nullopt;
    return (*declaredEnd - *dataStart) / format->frameBytes;
}

// Each call starts again at byte 0 and keeps nothing from an earlier one. If no format is
// recognised, the walk comes back without a container set.
ContainerWalk WalkContainer(const ByteSource& source, std::optional<uint64_t> size, bool pastData) {
    Walker w{source, size, pastData, {}};
    unsigned char magic[28];
    // Reads only as much as each decision needs, four bytes first, so that a short stream is not
    // asked for more than its format requires.
    if (!w.Read(0, magic, 4)) return w.walk;
    if (Is(magic, ".snd") || Is(magic, "dns.")) {
        w.walk.container = "AU";
        w.walk.bigEndian = Is(magic, ".snd");
        WalkAu(w);
        return w.walk;
    }
    if (Is(magic, "caff")) {
        w.walk.container = "CAF";
        w.walk.bigEndian = true;
        WalkCaf(w);
        return w.walk;
    }
    if (Is(magic, "riff")) {
        // W64 starts with a lower-case GUID id, and its second GUID, which must begin with "wave",
        // comes after 16 bytes of id and 8 of size.
        if (!w.Read(0, magic, sizeof magic) || !Is(magic + 24, "wave")) return w.walk;
        w.walk.container = "W64";
        WalkW64(w);
        return w.walk;
    }
    if (!w.Read(0, magic, 12)) return w.walk;
    if ((Is(magic, "RIFF") || Is(magic, "RIFX") || Is(magic, "RF64")) && Is(magic + 8, "WAVE")) {
        w.walk.container = Is(magic, "RF64") ? "RF64" : "WAV";
        w.walk.bigEndian = Is(magic, "RIFX");
        WalkRiff(w, Is(magic, "RF64"));
    } else if (Is(magic, "FORM") && (Is(magic + 8, "AIFF") || Is(magic + 8, "AIFC"))) {
        w.walk.container = "AIFF";
        w.walk.bigEndian = true;
        WalkAiff(w, Is(magic + 8, "AIFC"));
    }
    return w.walk;
}

}  // namespace polflip::host
