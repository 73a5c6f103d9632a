#include "containers/flac_metadata.h"

#include <FLAC/metadata.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

struct ChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;

// fclose also closes the descriptor under the stream, and its result is dropped here, so writes
// must be flushed and checked before the stream goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libFLAC's I/O callbacks over a stdio stream.
size_t Read(void* ptr, size_t size, size_t n, FLAC__IOHandle h) {
    return std::fread(ptr, size, n, static_cast<std::FILE*>(h));
}
size_t Write(const void* ptr, size_t size, size_t n, FLAC__IOHandle h) {
    return std::fwrite(ptr, size, n, static_cast<std::FILE*>(h));
}
int Seek(FLAC__IOHandle h, FLAC__int64 offset, int whence) {
    return fseeko(static_cast<std::FILE*>(h), off_t(offset), whence);
}
FLAC__int64 Tell(FLAC__IOHandle h) { return ftello(static_cast<std::FILE*>(h)); }
int Eof(FLAC__IOHandle h) { return std::feof(static_cast<std::FILE*>(h)); }
constexpr FLAC__IOCallbacks kCallbacks{Read, Write, Seek, Tell, Eof, nullptr};

// Block types that no version of the format defines yet; 127 is invalid.
bool Unknown(FLAC__MetadataType type) { return type >= FLAC__METADATA_TYPE_UNDEFINED && int(type) < 127; }

// The blocks of a FLAC file's chain that libsndfile does not carry: blocks of types unknown to
// us too, which libFLAC keeps as bytes.
bool Carried(FLAC__MetadataType type) {
    return type == FLAC__METADATA_TYPE_VORBIS_COMMENT || type == FLAC__METADATA_TYPE_PICTURE ||
           type == FLAC__METADATA_TYPE_APPLICATION || type == FLAC__METADATA_TYPE_CUESHEET || Unknown(type);
}

Chain ReadChain(const std::string& path) {
    Chain chain(FLAC__metadata_chain_new());
    if (!chain || !FLAC__metadata_chain_read(chain.get(), path.c_str())) return nullptr;
    return chain;
}

std::string FieldName(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
    std::string name;
    // Field names in Vorbis comments are case-insensitive, so they are folded to upper case:
    // "isrc=X" and "ISRC=Y" both give ISRC. The entry is bounded by its length, and one without
    // '=' gives its whole text as the name.
    for (FLAC__uint32 i = 0; i < entry.length && entry.entry[i] != '='; ++i) {
        const char c = char(entry.entry[i]);
        name += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return name;
}

}  // namespace

std::vector<std::string> FlacKinds(const std::string& path) {
    std::vector<std::string> kinds;
    const Chain chain = ReadChain(path);
    if (!chain) return kinds;
    std::set<std::string> fields;
    std::set<int> unknown;
    bool pictures = false, application = false, cuesheet = false;
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it) return kinds;
    FLAC__metadata_iterator_init(it, chain.get());
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i)
                fields.insert(FieldName(block->data.vorbis_comment.comments[i]));
        pictures |= block->type == FLAC__METADATA_TYPE_PICTURE;
        application |= block->type == FLAC__METADATA_TYPE_APPLICATION;
        cuesheet |= block->type == FLAC__METADATA_TYPE_CUESHEET;
        if (Unknown(block->type)) unknown.insert(int(block->type));
    } while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    // The comments libsndfile reads into its strings are counted as those strings.
    for (const char* mapped :
         {"TITLE", "COPYRIGHT", "SOFTWARE", "ARTIST", "COMMENT", "DATE", "ALBUM", "LICENSE", "TRACKNUMBER", "GENRE"})
        fields.erase(mapped);
    for (const std::string& field : fields) kinds.push_back("the Vorbis comment " + field);
    if (pictures) kinds.push_back("FLAC pictures");
    if (application) kinds.push_back("a FLAC application block");
    if (cuesheet) kinds.push_back("the FLAC cue sheet");
    for (int type : unknown) kinds.push_back("FLAC metadata blocks of type " + std::to_string(type));
    return kinds;
}

void CopyFlacMetadata(const std::string& from, int toFd, const std::string& toName) {
    const Chain source = ReadChain(from);
    if (!source) return;                        // not FLAC, or unreadable: the audio's own check says what is wrong
    std::vector<FLAC__StreamMetadata*> blocks;  // copies, owned until the chain takes them
    struct Free {
        std::vector<FLAC__StreamMetadata*>& blocks;
        ~Free() {
            for (FLAC__StreamMetadata* block : blocks)
                if (block) FLAC__metadata_object_delete(block);
        }
    } freeing{blocks};
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it) throw std::bad_alloc();
    FLAC__metadata_iterator_init(it, source.get());
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        if (!Carried(block->type)) continue;
        blocks.push_back(FLAC__metadata_object_clone(block));
        if (!blocks.back()) throw std::bad_alloc();
    } while (FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    if (blocks.empty()) return;

    const int own = dup(toFd);
    File target(own >= 0 ? fdopen(own, "r+b") : nullptr);
    if (!target) {
        if (own >= 0) close(own);
        throw HostError(SystemMessage(toName, "cannot reopen to copy the FLAC metadata", errno));
    }
    Chain chain(FLAC__metadata_chain_new());
    if (!chain || !FLAC__metadata_chain_read_with_callbacks(chain.get(), target.get(), kCallbacks))
        throw HostError(toName + ": cannot read the written FLAC metadata back");
    // The written file's own Vorbis comment block names its encoder: keep that vendor string
    // and take every comment of the input's in place of libsndfile's selection.
    std::string vendor;
    it = FLAC__metadata_iterator_new();
    if (!it) throw std::bad_alloc();
    FLAC__metadata_iterator_init(it, chain.get());
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && vendor.empty())
            vendor.assign(reinterpret_cast<const char*>(block->data.vorbis_comment.vendor_string.entry),
                          block->data.vorbis_comment.vendor_string.length);
        if (Carried(block->type)) {
            FLAC__metadata_iterator_delete_block(it, true);
        }
    } while (FLAC__metadata_iterator_next(it));
    // Appended after the last block, in the input's order.
    for (FLAC__StreamMetadata*& block : blocks) {
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !vendor.empty()) {
            FLAC__StreamMetadata_VorbisComment_Entry entry{FLAC__uint32(vendor.size()),
                                                           reinterpret_cast<FLAC__byte*>(vendor.data())};
            if (!FLAC__metadata_object_vorbiscomment_set_vendor_string(block, entry, true)) throw std::bad_alloc();
        }
        if (!FLAC__metadata_iterator_insert_block_after(it, block)) throw std::bad_alloc();
        block = nullptr;  // the chain owns it now; the iterator is on it, for the next to follow
    }
    FLAC__metadata_iterator_delete(it);
    FLAC__metadata_chain_sort_padding(chain.get());

    bool written = false;
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), true)) {
        written = FLAC__metadata_chain_write_with_callbacks(chain.get(), true, target.get(), kCallbacks);
    } else {
        // The metadata outgrew the room before the audio: libFLAC writes the whole file anew into
        // an unnamed temporary, which is then copied back over the written file, so that the file
        // the output step holds stays the one it put in place.
        File rewritten(std::tmpfile());
        if (!rewritten)
            throw HostError(SystemMessage(toName, "cannot make a temporary file for the FLAC metadata", errno));
        written = FLAC__metadata_chain_write_with_callbacks_and_tempfile(chain.get(), true, target.get(), kCallbacks,
                                                                         rewritten.get(), kCallbacks);
        if (written) {
            std::fflush(target.get());
            std::rewind(rewritten.get());
            if (lseek(toFd, 0, SEEK_SET) != 0) throw HostError(SystemMessage(toName, "cannot write", errno));
            std::vector<char> buffer(1 << 20);
            off_t size = 0;
            for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), rewritten.get())) > 0;) {
                for (std::size_t done = 0; done < n;) {
                    const ssize_t put = write(toFd, buffer.data() + done, n - done);
                    if (put < 0 && errno == EINTR) continue;
                    if (put < 0) throw HostError(SystemMessage(toName, "cannot write", errno));
                    done += std::size_t(put);
                }
                size += off_t(n);
            }
            if (std::ferror(rewritten.get()) || ftruncate(toFd, size) != 0)
                throw HostError(SystemMessage(toName, "cannot write", errno ? errno : EIO));
        }
    }
    if (!written)
        throw HostError(toName + ": cannot write the FLAC metadata: " +
                        FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())]);
    if (std::fflush(target.get()) != 0) throw HostError(SystemMessage(toName, "cannot write", errno));
}

}  // namespace polflip::host
