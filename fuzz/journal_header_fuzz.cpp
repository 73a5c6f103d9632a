// libFuzzer target for the copy-back journal's header, which is read from a file on disk before
// anything of the journal is trusted. Any bytes: decoding never fails unsafely, and a header it
// accepts is the one encoding of what it read. A header made from the bytes' fields reads back
// as those fields, and with any one byte changed it is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "files/journal_header.h"

namespace {

using namespace polflip::host;

// The fields of a header taken from the input, padded with zeros.
JournalHeader FieldsFrom(const uint8_t* data, std::size_t size) {
    uint8_t bytes[96] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    JournalHeader header;
    std::size_t at = 0;
    const auto take = [&](auto& field) {
        std::memcpy(&field, bytes + at, sizeof field);
        at += sizeof field;
    };
    take(header.device);
    take(header.inode);
    take(header.sizeBefore);
    take(header.modifiedBefore.seconds);
    take(header.modifiedBefore.nanoseconds);
    take(header.changedBefore.seconds);
    take(header.changedBefore.nanoseconds);
    take(header.outputSize);
    take(header.outputChecksum);
    take(header.token);
    header.modifiedBefore.nanoseconds %= 1000000000u;
    header.changedBefore.nanoseconds %= 1000000000u;
    return header;
}

bool Same(const JournalHeader& a, const JournalHeader& b) {
    return a.device == b.device && a.inode == b.inode && a.sizeBefore == b.sizeBefore &&
           a.modifiedBefore.seconds == b.modifiedBefore.seconds &&
           a.modifiedBefore.nanoseconds == b.modifiedBefore.nanoseconds &&
           a.changedBefore.seconds == b.changedBefore.seconds &&
           a.changedBefore.nanoseconds == b.changedBefore.nanoseconds && a.outputSize == b.outputSize &&
           a.outputChecksum == b.outputChecksum && a.token == b.token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JournalHeader read;
    if (DecodeJournalHeader(bytes, read).empty() && EncodeJournalHeader(read) != bytes) std::abort();

    const JournalHeader made = FieldsFrom(data, size);
    const std::string encoded = EncodeJournalHeader(made);
    if (encoded.size() != kJournalHeaderBytes) std::abort();
    JournalHeader back;
    if (!DecodeJournalHeader(encoded, back).empty() || !Same(made, back)) std::abort();
    // One byte changed, anywhere, at a place and to a value the input chooses.
    if (size >= 2) {
        std::string changed = encoded;
        const std::size_t at = data[size - 2] % changed.size();
        changed[at] = char(changed[at] ^ (data[size - 1] | 1));
        JournalHeader ignored;
        if (DecodeJournalHeader(changed, ignored).empty()) std::abort();
    }
    return 0;
}
