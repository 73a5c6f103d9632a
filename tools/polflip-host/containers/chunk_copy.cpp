/*
 * Carries the chunks of a WAV or AIFF input that libsndfile doesn't write itself over to the
 * output, and names the ones left behind. PlanChunks sorts the walked input chunks by FateOf into
 * a ChunkCopy without touching the output; CueLabels can build a label list as bytes. AppendChunks
 * then walks the output through its descriptor, adds those chunks at its end and sets the
 * container's size last, so the output's header and audio must already be in place. ChunkKinds and
 * WalkedChunkKinds answer a reporting question, which kinds a file holds, from libsndfile's
 * iterator or from a walk, and share AddKinds.
 */
#include "containers/chunk_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

// The chunk layout a format uses: ids and fates differ between the two, and so does byte order,
// little-endian for Riff and big-endian for Aiff. None switches chunk handling off.
enum class Family { None, Riff, Aiff };

// The mask strips the sample encoding and endianness bits, so a 16-bit and a float WAV both give
// Riff.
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
    // Chunks with this fate are passed over in silence, by the plan and by the kinds report alike.
    Rewritten,      // libsndfile reads it into its metadata (or it is the audio itself) and writes it anew
    Copied,         // carried as bytes
    // Decided in two steps: the plan sets the chunk aside, and AppendChunks looks in the finished
    // output for one with the same id.
    UnlessWritten,  // carried as bytes where libsndfile writes none of its own
    Dropped,        // not carried: named in the report
};

bool OneOf(std::string_view id, std::initializer_list<std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `id` is the chunk's four characters; `list` the list type of a LIST chunk ("INFO", "adtl").
Fate FateOf(Family family, std::string_view id, std::string_view list) {
    if (family == Family::Riff) {
        // Padding chunks such as JUNK stand here as well: they are neither copied nor named as
        // lost, since they hold nothing to keep.
        if (OneOf(id, {"RIFF", "RF64", "fmt ", "data", "fact", "cue ", "smpl", "inst", "bext", "cart", "acid", "PEAK",
                       "ds64", "JUNK", "junk", "pad ", "PAD ", "FLLR", "filr"}))
            return Fate::Rewritten;
        // A LIST is judged by its type, the first four bytes of its data; a list of another type,
        // or one too short to have a type, is dropped and named.
        if (id == "LIST") return list == "INFO" || list == "adtl" ? Fate::Copied : Fate::Dropped;
        if (OneOf(id, {"id3 ", "ID3 ", "iXML", "axml", "_PMX", "DISP"})) return Fate::Copied;
        return Fate::Dropped;
    }
    // libsndfile writes markers from the cue points it read, and reads none where an INST chunk
    // takes them for its loops: then the input's own go over.
    if (id == "MARK") return Fate::UnlessWritten;
    if (OneOf(id, {"FORM", "COMM", "SSND", "FVER", "INST", "NAME", "AUTH", "(c) ", "ANNO", "PEAK", "basc", "CHAN"}))
        return Fate::Rewritten;
    if (OneOf(id, {"ID3 ", "id3 "})) return Fate::Copied;
    // An id not listed above is dropped rather than copied blindly, and so ends up in the report.
    return Fate::Dropped;
}

// Assembled byte by byte, so it works at odd addresses and whatever the machine's own byte order.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The fields of a LIST INFO chunk's data that libsndfile has no string for, e.g. "ITCH".
std::vector<std::string> UnmappedInfoFields(const std::vector<unsigned char>& data) {
    std::vector<std::string> fields;
    // Starts at 4 to step over the list type "INFO". Each field is a 4-byte id, a 4-byte size, the
    // text and a pad byte when the size is odd: ITCH with 5 bytes of text moves `at` from 4 to 4 +
    // 8 + 5 + 1 = 18.
    for (std::size_t at = 4; at + 8 <= data.size();) {
        const std::string_view id(reinterpret_cast<const char*>(&data[at]), 4);
        const uint32_t size = Le32(&data[at + 4]);
        if (!OneOf(id, {"INAM", "ICOP", "ISFT", "IART", "ICMT", "ICRD", "IPRD", "ITRK", "IPRT", "IGNR", "ILIC"}))
            fields.emplace_back(id);
        // A size larger than the whole list is corrupt; stopping here also keeps the sum below
        // from wrapping where size_t has 32 bits. The field's id has been noted by then.
        if (size > data.size()) break;
        at += 8 + std::size_t(size) + (size & 1);
    }
    return fields;
}

// Trailing spaces pad short ids to four characters and are cut for display: "fmt " reads "fmt",
// and a LIST of type INFO reads "LIST/INFO".
std::string Named(std::string_view id, std::string_view list) {
    std::string name(id);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return list.empty() ? name : name + "/" + std::string(list);
}

std::string ChunkName(std::string_view id, std::string_view list) { return "the '" + Named(id, list) + "' chunk"; }

// The caller sizes `data` to the bytes it wants. An empty chunk succeeds without a read.
bool ReadAll(const ByteSource& bytes, uint64_t at, std::vector<unsigned char>& data) {
    return data.empty() || bytes.Read(at, data.data(), data.size());
}

// Adds the kinds of one chunk to `kinds`; `info` is a LIST INFO chunk's data, when read.
void AddKinds(Family family, const std::string& id, const std::string& list, const std::vector<unsigned char>* info,
              std::vector<std::string>& kinds) {
    // Markers, whether or not libsndfile read them as cue points (an INST chunk takes them
    // for its loops): either container's holds them.
    if ((family == Family::Aiff && id == "MARK") || (family == Family::Riff && id == "cue ")) {
        // Several marker chunks are reported once.
        if (std::find(kinds.begin(), kinds.end(), "markers") == kinds.end()) kinds.push_back("markers");
        return;
    }
    // Tested after the markers, because "cue " is itself Rewritten and would otherwise go
    // unreported.
    if (FateOf(family, id, list) == Fate::Rewritten) return;
    // An INFO list is reported by its unmapped fields, not as a chunk; when its data could not be
    // read, nothing is added for it.
    if (list == "INFO" && info)
        for (const std::string& field : UnmappedInfoFields(*info)) kinds.push_back("the INFO field " + field);
    else if (list != "INFO") kinds.push_back(ChunkName(id, list));
}

// Writes at an absolute offset and leaves the descriptor's own position alone. It loops because
// pwrite may write fewer bytes than asked or be interrupted by a signal; a write of 0 bytes counts
// as an I/O error, or the loop would never end.
void WriteAll(int fd, uint64_t at, const unsigned char* bytes, std::size_t count, const std::string& name) {
    while (count) {
        const ssize_t put = pwrite(fd, bytes, count, off_t(at));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw HostError(SystemMessage(name, "cannot write its chunks", put < 0 ? errno : EIO));
        bytes += put;
        at += uint64_t(put);
        count -= std::size_t(put);
    }
}

// Stores the low 32 bits of `size`, so callers must keep it within that range. For 0x00000102,
// big-endian gives 00 00 01 02 and little-endian 02 01 00 00.
void PutSize(unsigned char* into, uint64_t size, bool big) {
    for (int b = 0; b < 4; ++b) into[big ? 3 - b : b] = (unsigned char)(size >> (8 * b));
}

// libsndfile's chunk iterator: a chunk's id, size and (for a LIST) list type. Its size call
// gives the size alone; its data call gives the id with as many bytes as asked for, so four are
// read for the id and the list type.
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
    // A chunk shorter than four bytes must not be asked for more than it has; the rest of `first`
    // stays zero.
    info.datalen = std::min<uint32_t>(head.size, sizeof first);
    if (sf_get_chunk_data(it, &info) != SF_ERR_NO_ERROR) return false;
    // strnlen bounds the copy, as an id that fills its four characters need not be followed by a
    // zero there.
    head.id.assign(info.id, strnlen(info.id, 4));
    head.list = head.id == "LIST" && head.size >= 4 ? std::string(reinterpret_cast<const char*>(first), 4) : "";
    return true;
}

// False for a chunk above the size cap, before any memory is taken for it, or when libsndfile
// fails to read it; true with no data for an empty chunk.
bool DataOf(SF_CHUNK_ITERATOR* it, const ChunkHead& head, std::vector<unsigned char>& data) {
    data.clear();
    if (head.size > kMaxCarriedChunkBytes) return false;
    data.resize(head.size);
    if (data.empty()) return true;
    SF_CHUNK_INFO info;
    std::memset(&info, 0, sizeof info);
    info.data = data.data();
    info.datalen = head.size;
    return sf_get_chunk_data(it, &info) == SF_ERR_NO_ERROR;
}

bool Seekable(SNDFILE* file) {
    SF_INFO info{};
    return sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info) == 0 && info.seekable;
}

// An iteration stops after as many chunks as a walk follows.
constexpr int kMaxChunks = kMaxWalkedChunks;

}  // namespace

bool ChunksCarried(int format) { return FamilyOf(format) != Family::None; }

// True for a format whose chunks would be carried but whose stream, a pipe for instance, can't be
// sought to reach them.
bool ChunksUnread(SNDFILE* file, int format) { return FamilyOf(format) != Family::None && !Seekable(file); }

// Reads from `bytes` only to list INFO fields when the container family changes; carried chunks
// are noted by position and read later by AppendChunks. A walk whose byte order doesn't fit the
// family, such as a big-endian RIFF, gives an empty plan.
ChunkCopy PlanChunks(const ContainerWalk& input, const ByteSource* bytes, int inputFormat, int outputFormat) {
    ChunkCopy result;
    const Family family = FamilyOf(inputFormat);
    if (family == Family::None || !bytes || input.bigEndian != (family == Family::Aiff)) return result;
    const bool sameFamily = FamilyOf(outputFormat) == family;
    std::vector<unsigned char> data;
    for (const WalkedChunk& chunk : input.chunks) {
        const Fate fate = FateOf(family, chunk.id, chunk.list);
        // UnlessWritten bytes are laid out for their own container, so in another family they are
        // passed over here without being named.
        if (fate == Fate::Rewritten || (fate == Fate::UnlessWritten && !sameFamily)) continue;
        const std::string name = ChunkName(chunk.id, chunk.list);
        // Ahead of the reads and copies below, so that no chunk above the cap is ever loaded into
        // memory.
        if (chunk.size > kMaxCarriedChunkBytes) {
            result.dropped.push_back(name);
            continue;
        }
        // Text goes as strings into another family's container; the rest stays behind there.
        if (!sameFamily) {
            data.resize(std::size_t(chunk.size));
            // An INFO list that was read is reported by its unmapped fields alone; one that can't
            // be read is reported whole, as its fields are unknown.
            if (chunk.list != "INFO" || !ReadAll(*bytes, chunk.at + chunk.head, data)) result.dropped.push_back(name);
            else
                for (const std::string& field : UnmappedInfoFields(data))
                    result.dropped.push_back("the INFO field " + field);
            continue;
        }
        if (fate == Fate::Dropped) {
            result.dropped.push_back(name);
            continue;
        }
        (fate == Fate::Copied ? result.carried : result.unlessWritten).push_back(chunk);
        // Tells the caller that the INFO list itself goes over as bytes.
        if (chunk.list == "INFO") result.textCopied = true;
    }
    // The walk stopped early, so what lies beyond is unknown and is reported as one entry.
    if (input.gaveUp) result.dropped.push_back("the chunks after the first " + std::to_string(kMaxWalkedChunks));
    return result;
}

// Builds one LIST chunk of type adtl with a "labl" entry for each named cue point, in
// little-endian order. Unnamed ones are skipped, and with no names at all the result is empty.
std::vector<MadeChunk> CueLabels(const std::vector<std::pair<int32_t, std::string>>& names) {
    MadeChunk list{"LIST", {'a', 'd', 't', 'l'}};
    for (const auto& [id, name] : names) {
        if (name.empty()) continue;
        // Cue id, text and closing zero. "Verse" gives 4 + 5 + 1 = 10; "Chorus" gives 11, so a pad
        // byte follows it that the size doesn't count.
        const std::size_t size = 4 + name.size() + 1;
        const unsigned char head[12] = {'l',
                                        'a',
                                        'b',
                                        'l',
                                        (unsigned char)size,
                                        (unsigned char)(size >> 8),
                                        (unsigned char)(size >> 16),
                                        (unsigned char)(size >> 24),
                                        (unsigned char)id,
                                        (unsigned char)(uint32_t(id) >> 8),
                                        (unsigned char)(uint32_t(id) >> 16),
                                        (unsigned char)(uint32_t(id) >> 24)};
        list.data.insert(list.data.end(), head, head + sizeof head);
        list.data.insert(list.data.end(), name.begin(), name.end());
        list.data.push_back(0);
        if (size & 1) list.data.push_back(0);
    }
    // Nothing but the list type was written, so there is no list worth adding.
    if (list.data.size() == 4) return {};
    return {list};
}

// Returns the names of chunks that could not be added; failures to read or write throw instead,
// which may leave the output with part of the chunks appended. `in` may be null as long as no
// chunk has to be carried from the input.
std::vector<std::string> AppendChunks(const ByteSource* in, const ChunkCopy& copy, int outFd,
                                      const std::string& outName) {
    std::vector<std::string> notCarried;
    if (copy.carried.empty() && copy.unlessWritten.empty() && copy.made.empty()) return notCarried;
    struct stat file {};
    if (fstat(outFd, &file) != 0) throw HostError(SystemMessage(outName, "cannot write its chunks", errno));
    uint64_t end = uint64_t(file.st_size);
    const ContainerWalk output = WalkContainer(DescriptorBytes(outFd), end, true);
    const bool big = output.bigEndian;
    auto fail = [&](const std::string& name) { notCarried.push_back(name); };
    // Unless the walk found a complete WAV or AIFF with its audio, the output is left untouched
    // and everything planned is returned as not carried.
    if ((output.container != "WAV" && output.container != "AIFF") || output.needMore || !output.dataStart) {
        for (const WalkedChunk& chunk : copy.carried) fail(ChunkName(chunk.id, chunk.list));
        for (const WalkedChunk& chunk : copy.unlessWritten) fail(ChunkName(chunk.id, chunk.list));
        for (const MadeChunk& chunk : copy.made) fail(ChunkName(chunk.id, ""));
        return notCarried;
    }
    // A chunk starts on an even byte: a file of odd length gets its last chunk's pad byte first.
    if (end & 1) {
        const unsigned char pad = 0;
        WriteAll(outFd, end++, &pad, 1, outName);
    }
    auto append = [&](const std::string& id, const std::string& list, const std::vector<unsigned char>& data) {
        const uint64_t padded = data.size() + (data.size() & 1);
        // The container's size field is 32 bits and counts all but the file's first 8 bytes, so
        // the new end minus 8 must fit. A chunk that doesn't fit leaves `end` as it was, and a
        // smaller one after it may still go in.
        if (end + 8 + padded - 8 > 0xFFFFFFFFu) return fail(ChunkName(id, list));
        unsigned char head[8];
        std::memcpy(head, id.data(), 4);
        // The size leaves out the pad byte, though `end` moves past it: 5 bytes of data are
        // recorded as 5 and take 8 + 6 = 14 in the file.
        PutSize(head + 4, data.size(), big);
        WriteAll(outFd, end, head, sizeof head, outName);
        WriteAll(outFd, end + 8, data.data(), data.size(), outName);
        if (data.size() & 1) {
            const unsigned char pad = 0;
            WriteAll(outFd, end + 8 + data.size(), &pad, 1, outName);
        }
        end += 8 + padded;
    };
    std::vector<unsigned char> data;
    auto carry = [&](const WalkedChunk& chunk) {
        data.resize(std::size_t(chunk.size));
        if (!in || !ReadAll(*in, chunk.at + chunk.head, data))
            throw HostError(SystemMessage(outName, "cannot read the input's " + ChunkName(chunk.id, chunk.list), EIO));
        append(chunk.id, chunk.list, data);
    };
    for (const WalkedChunk& chunk : copy.carried) carry(chunk);
    for (const WalkedChunk& chunk : copy.unlessWritten) {
        // Compares with the walk made before anything was appended, so it sees what libsndfile
        // wrote and not the chunks added above. Two such chunks with the same id in the input
        // would both go over.
        const bool written = std::any_of(output.chunks.begin(), output.chunks.end(),
                                         [&](const WalkedChunk& c) { return c.id == chunk.id; });
        if (!written) carry(chunk);
    }
    for (const MadeChunk& chunk : copy.made) append(chunk.id, "", chunk.data);
    unsigned char size[4];
    // Written last, once `end` is final. An output of 1045 bytes is padded to 1046, a 5-byte chunk
    // brings it to 1060, and the field then holds 1052.
    PutSize(size, end - 8, big);
    WriteAll(outFd, 4, size, sizeof size, outName);
    return notCarried;
}

// Empty when the format has no chunk family or the file can't seek. Moves libsndfile's chunk
// iterator through the file, up to kMaxChunks chunks.
std::vector<std::string> ChunkKinds(SNDFILE* file, int format) {
    std::vector<std::string> kinds;
    if (FamilyOf(format) == Family::None || !Seekable(file)) return kinds;
    const Family family = FamilyOf(format);
    std::vector<unsigned char> data;
    int count = 0;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, nullptr); it && count < kMaxChunks;
         it = sf_next_chunk_iterator(it), ++count) {
        ChunkHead head;
        // A chunk whose head can't be read is skipped but still counts towards the limit.
        if (!HeadOf(it, head)) continue;
        const bool info = head.list == "INFO" && DataOf(it, head, data);
        AddKinds(family, head.id, head.list, info ? &data : nullptr, kinds);
    }
    return kinds;
}

// The same answer from a walk already made, with the data read through `bytes` instead of
// libsndfile.
std::vector<std::string> WalkedChunkKinds(const ContainerWalk& walk, const ByteSource& bytes, int format) {
    std::vector<std::string> kinds;
    const Family family = FamilyOf(format);
    if (family == Family::None || walk.bigEndian != (family == Family::Aiff)) return kinds;
    std::vector<unsigned char> data;
    for (const WalkedChunk& chunk : walk.chunks) {
        if (chunk.id == "RIFF" || chunk.id == "FORM") continue;
        // Only an INFO list within the cap gets a buffer; for the rest the size 0 means no read,
        // since their id and list type are enough.
        data.resize(chunk.list == "INFO" && chunk.size <= kMaxCarriedChunkBytes ? std::size_t(chunk.size) : 0);
        const bool info = !data.empty() && ReadAll(bytes, chunk.at + chunk.head, data);
        AddKinds(family, chunk.id, chunk.list, info ? &data : nullptr, kinds);
    }
    return kinds;
}

}  // namespace polflip::host
