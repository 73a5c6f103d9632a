/*
 * Turns a JournalHeader into its fixed-size record and back, and supplies the running CRC-32 used
 * for that record and for the audio. Put and Take move integers one byte at a time, so the form
 * does not depend on the machine's byte order. The encoder and the decoder each spell out the
 * field order by hand: a field added, moved or resized in one must change in the other too.
 */
#include "files/journal_header.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace polflip::host {

namespace {

constexpr std::string_view kMagic = "PFJOURNL";
constexpr uint32_t kVersion = 1;

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

// Reads `bytes` little-endian bytes at `at` and moves past them.
uint64_t Take(std::string_view in, std::size_t& at, int bytes) {
    uint64_t value = 0;
    // Without the uint8_t cast, a byte such as 0x80 would be negative where char is signed, and
    // would set the higher bits too. Bounds are not checked here; DecodeJournalHeader checks the
    // size first.
    for (int i = 0; i < bytes; ++i) value |= uint64_t(uint8_t(in[at + std::size_t(i)])) << (8 * i);
    at += std::size_t(bytes);
    return value;
}

void PutTime(std::string& out, const FileTime& time) {
    Put(out, uint64_t(time.seconds), 8);
    Put(out, time.nanoseconds, 4);
}

FileTime TakeTime(std::string_view in, std::size_t& at) {
    FileTime time;
    time.seconds = int64_t(Take(in, at, 8));
    time.nanoseconds = uint32_t(Take(in, at, 4));
    return time;
}

}  // namespace

uint32_t Checksum(uint32_t checksum, const void* data, std::size_t size) {
    const Bytef* bytes = static_cast<const Bytef*>(data);
    uLong crc = checksum;
    // zlib takes at most a uInt at once.
    while (size) {
        const uInt part = uInt(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, bytes, part);
        bytes += part;
        size -= part;
    }
    return uint32_t(crc);
}

std::string EncodeJournalHeader(const JournalHeader& header) {
    std::string out(kMagic);
    Put(out, kVersion, 4);
    Put(out, kJournalHeaderBytes, 4);
    Put(out, header.device, 8);
    Put(out, header.inode, 8);
    Put(out, header.sizeBefore, 8);
    PutTime(out, header.modifiedBefore);
    PutTime(out, header.changedBefore);
    Put(out, header.outputSize, 8);
    Put(out, header.outputChecksum, 4);
    out.append(reinterpret_cast<const char*>(header.token.data()), header.token.size());
    // The fields so far take 92 bytes, so this checksum lies at 92 to 95 and the zeros fill 96 to
    // 127.
    Put(out, Checksum(0, out.data(), out.size()), 4);
    out.resize(kJournalHeaderBytes, '\0');
    return out;
}

std::string DecodeJournalHeader(std::string_view bytes, JournalHeader& header) {
    if (bytes.size() != kJournalHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic) return "not a journal header";
    std::size_t at = kMagic.size();
    if (Take(bytes, at, 4) != kVersion) return "a journal header of another version";
    if (Take(bytes, at, 4) != kJournalHeaderBytes) return "a journal header of another size";
    // Filled apart from `header`, so that a refused record leaves the caller's header unchanged.
    JournalHeader read;
    read.device = Take(bytes, at, 8);
    read.inode = Take(bytes, at, 8);
    read.sizeBefore = Take(bytes, at, 8);
    read.modifiedBefore = TakeTime(bytes, at);
    read.changedBefore = TakeTime(bytes, at);
    read.outputSize = Take(bytes, at, 8);
    read.outputChecksum = uint32_t(Take(bytes, at, 4));
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), read.token.size(), read.token.begin());
    at += read.token.size();
    // `at` is 92 here, just the bytes the encoder summed; the Take below then moves it to 96,
    // where the zeros begin.
    const uint32_t expected = Checksum(0, bytes.data(), at);
    if (Take(bytes, at, 4) != expected) return "a journal header whose checksum does not match";
    if (bytes.find_first_not_of('\0', at) != std::string_view::npos) return "a journal header with stray bytes";
    if (read.modifiedBefore.nanoseconds >= 1000000000u || read.changedBefore.nanoseconds >= 1000000000u)
        return "a journal header with impossible times";
    header = read;
    return "";
}

}  // namespace polflip::host
