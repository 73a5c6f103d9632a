#include "containers/chunk_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace polflip::host {

namespace {

enum class Family { None, Riff, Aiff };

Family FamilyOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        // RF64 is left out: libsndfile's chunk iterator misreads its header (the 64-bit sizes).
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return Family::Riff;
        case SF_FORMAT_AIFF: return Family::Aiff;
        default: return Family::None;
    }
}

// What becomes of a chunk of the input.
enum class Fate {
    Rewritten,  // libsndfile reads it into its metadata (or it is the audio itself) and writes it anew
    Copied,     // carried as bytes
    Dropped,    // not carried: named in the report
};

bool OneOf(std::string_view id, std::initializer_list<std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `id` is the chunk's four characters; `list` the list type of a LIST chunk ("INFO", "adtl").
Fate FateOf(Family family, std::string_view id, std::string_view list) {
    if (family == Family::Riff) {
        if (OneOf(id, {"RIFF", "RF64", "fmt ", "data", "fact", "cue ", "smpl", "inst", "bext", "cart", "acid", "PEAK", "ds64", "JUNK",
                       "junk", "pad ", "PAD ", "FLLR", "filr"}))
            return Fate::Rewritten;
        if (id == "LIST") return list == "INFO" || list == "adtl" ? Fate::Copied : Fate::Dropped;
        if (OneOf(id, {"id3 ", "ID3 ", "iXML", "axml", "_PMX", "DISP"})) return Fate::Copied;
        return Fate::Dropped;
    }
    if (OneOf(id, {"FORM", "COMM", "SSND", "FVER", "MARK", "INST", "NAME", "AUTH", "(c) ", "ANNO", "PEAK", "basc", "CHAN"}))
        return Fate::Rewritten;
    if (OneOf(id, {"ID3 ", "id3 "})) return Fate::Copied;
    return Fate::Dropped;
}

// Chunks larger than this are not read into memory: no text, tag or XML chunk is near it, and a
// damaged size must not make the host allocate gigabytes.
constexpr uint32_t kMaxChunkBytes = 16u << 20;
// An iteration stops after this many chunks, whatever the file claims.
constexpr int kMaxChunks = 4096;

// A chunk's id, size and (for a LIST) list type. libsndfile's size call gives the size alone;
// its data call gives the id with as many bytes as asked for, so four are read for the id and
// the list type.
struct ChunkHead {
    std::string id;
    std::string list;
    uint32_t size = 0;
};

bool HeadOf(SF_CHUNK_ITERATOR* it, ChunkHead& head) {
    SF_CHUNK_INFO info;
    std::memset(&info, 0, sizeof info);
    if (sf_get_chunk_size(it, &info) != SF_ERR_NO_ERROR) return false;
    head.size = info.datalen;
    unsigned char first[4] = {};
    info.data = first;
    info.datalen = std::min<uint32_t>(head.size, sizeof first);
    if (sf_get_chunk_data(it, &info) != SF_ERR_NO_ERROR) return false;
    head.id.assign(info.id, strnlen(info.id, 4));
    head.list = head.id == "LIST" && head.size >= 4 ? std::string(reinterpret_cast<const char*>(first), 4) : "";
    return true;
}

// A chunk's whole data, unless it is larger than kMaxChunkBytes.
bool DataOf(SF_CHUNK_ITERATOR* it, const ChunkHead& head, std::vector<unsigned char>& data) {
    data.clear();
    if (head.size > kMaxChunkBytes) return false;
    data.resize(head.size);
    if (data.empty()) return true;
    SF_CHUNK_INFO info;
    std::memset(&info, 0, sizeof info);
    info.data = data.data();
    info.datalen = head.size;
    return sf_get_chunk_data(it, &info) == SF_ERR_NO_ERROR;
}

// The fields of a LIST INFO chunk's data that libsndfile has no string for, e.g. "ITCH".
std::vector<std::string> UnmappedInfoFields(const std::vector<unsigned char>& data) {
    std::vector<std::string> fields;
    for (std::size_t at = 4; at + 8 <= data.size();) {
        const std::string_view id(reinterpret_cast<const char*>(&data[at]), 4);
        const uint32_t size = uint32_t(data[at + 4]) | uint32_t(data[at + 5]) << 8 | uint32_t(data[at + 6]) << 16 |
                              uint32_t(data[at + 7]) << 24;
        if (!OneOf(id, {"INAM", "ICOP", "ISFT", "IART", "ICMT", "ICRD", "IPRD", "ITRK", "IPRT", "IGNR", "ILIC"}))
            fields.emplace_back(id);
        if (size > data.size()) break;
        at += 8 + std::size_t(size) + (size & 1);
    }
    return fields;
}

// libsndfile stores a chunk it is given in whole 4-byte words, filling the rest with zeros.
// A list chunk filled so would end in a stray partial sub-chunk that readers (libsndfile among
// them) take for the start of another; the fill goes into its last sub-chunk instead, whose
// text then ends in more NULs. XML ends in blanks, which XML allows after the root element.
void FillToWords(std::string_view id, std::vector<unsigned char>& data) {
    const std::size_t fill = (4 - data.size() % 4) % 4;
    if (!fill) return;
    if (id == "LIST" && data.size() >= 12) {
        std::size_t last = 4;
        for (std::size_t at = 4; at + 8 <= data.size();) {
            last = at;
            const uint32_t size = uint32_t(data[at + 4]) | uint32_t(data[at + 5]) << 8 | uint32_t(data[at + 6]) << 16 |
                                  uint32_t(data[at + 7]) << 24;
            at += 8 + std::size_t(size) + (size & 1);
        }
        const std::size_t grown = data.size() + fill - last - 8;
        for (int b = 0; b < 4; ++b) data[last + 4 + b] = (unsigned char)(grown >> (8 * b));
    }
    data.insert(data.end(), fill, OneOf(id, {"iXML", "axml", "_PMX"}) ? ' ' : 0);
}

std::string Named(std::string_view id, std::string_view list) {
    std::string name(id);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return list.empty() ? name : name + "/" + std::string(list);
}

bool Seekable(SNDFILE* file) {
    SF_INFO info{};
    return sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info) == 0 && info.seekable;
}

}  // namespace

bool ChunksReadable(SNDFILE* file, int format) { return FamilyOf(format) != Family::None && Seekable(file); }

bool ChunksUnread(SNDFILE* file, int format) { return FamilyOf(format) != Family::None && !Seekable(file); }

ChunkCopy CopyChunks(SNDFILE* in, int inputFormat, SNDFILE* out, int outputFormat) {
    ChunkCopy result;
    if (!ChunksReadable(in, inputFormat)) return result;
    const Family family = FamilyOf(inputFormat);
    const bool sameFamily = FamilyOf(outputFormat) == family;
    std::vector<unsigned char> data;
    int count = 0;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(in, nullptr); it && count < kMaxChunks;
         it = sf_next_chunk_iterator(it), ++count) {
        ChunkHead head;
        if (!HeadOf(it, head)) continue;
        const std::string& id = head.id;
        const std::string& list = head.list;
        const Fate fate = FateOf(family, id, list);
        if (fate == Fate::Rewritten) continue;
        const std::string name = "the '" + Named(id, list) + "' chunk";
        if (!DataOf(it, head, data)) {
            result.dropped.push_back(name);
            continue;
        }
        // Text goes as strings into another family's container; the rest stays behind there.
        if (!sameFamily) {
            if (list != "INFO") result.dropped.push_back(name);
            else
                for (const std::string& field : UnmappedInfoFields(data)) result.dropped.push_back("the INFO field " + field);
            continue;
        }
        if (fate == Fate::Copied) {
            FillToWords(id, data);
            SF_CHUNK_INFO copy{};
            std::memcpy(copy.id, id.data(), 4);
            copy.id_size = 4;
            copy.data = data.data();
            copy.datalen = uint32_t(data.size());
            if (sf_set_chunk(out, &copy) == SF_ERR_NO_ERROR) {
                if (list == "INFO") result.textCopied = true;
                continue;
            }
        }
        result.dropped.push_back(name);
    }
    return result;
}

std::vector<std::string> ChunkKinds(SNDFILE* file, int format) {
    std::vector<std::string> kinds;
    if (!ChunksReadable(file, format)) return kinds;
    const Family family = FamilyOf(format);
    std::vector<unsigned char> data;
    int count = 0;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, nullptr); it && count < kMaxChunks;
         it = sf_next_chunk_iterator(it), ++count) {
        ChunkHead head;
        if (!HeadOf(it, head)) continue;
        const std::string& id = head.id;
        const std::string& list = head.list;
        if (FateOf(family, id, list) == Fate::Rewritten) continue;
        if (list == "INFO" && DataOf(it, head, data))
            for (const std::string& field : UnmappedInfoFields(data)) kinds.push_back("the INFO field " + field);
        else if (list != "INFO")
            kinds.push_back("the '" + Named(id, list) + "' chunk");
    }
    return kinds;
}

}  // namespace polflip::host
