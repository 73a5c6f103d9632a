// The header of a copy-back journal: what a journal must prove before a byte of it is copied
// back. It is written after the flipped audio, as the journal's last bytes, so a journal cut
// short has none. Fixed size, little-endian, with a checksum of its own:
//   magic "PFJOURNL", version, header size   the form
//   device, inode                            the file the journal belongs to
//   size, mtime, ctime before the copy-back  that file as it was read
//   output size, CRC-32 of the output bytes  the audio to copy back, the bytes before the header
//   token (16 random bytes)                  the same as the mark on the file's inode
//   CRC-32 of the header bytes before it, then zeros to the header's size
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace polflip::host {

constexpr std::size_t kJournalHeaderBytes = 128;

struct FileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

struct JournalHeader {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t sizeBefore = 0;
    FileTime modifiedBefore;
    FileTime changedBefore;
    uint64_t outputSize = 0;
    uint32_t outputChecksum = 0;
    std::array<uint8_t, 16> token{};
};

// The header's kJournalHeaderBytes bytes.
std::string EncodeJournalHeader(const JournalHeader& header);

// Reads a header from `bytes` (exactly kJournalHeaderBytes). Empty when it is one that
// EncodeJournalHeader wrote; else what is wrong, in words ("not a journal header").
std::string DecodeJournalHeader(std::string_view bytes, JournalHeader& header);

// The CRC-32 of `size` bytes at `data`, continuing from `checksum` (0 to start).
uint32_t Checksum(uint32_t checksum, const void* data, std::size_t size);

}  // namespace polflip::host
