// The mark of a copy-back under way, kept on the file's inode itself as an extended attribute
// (user.polflip.copy-back), so that every name of the file shows it, in any folder, and a file
// that is given the inode's number after the file is deleted starts without it. It names the
// journal (an absolute path) and carries the token that the journal's header must hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace polflip::host {

struct CopyBackMark {
    std::array<uint8_t, 16> token{};
    std::string journal;
};

enum class MarkState {
    None,         // no copy-back under way
    Present,      // `mark` filled
    Malformed,    // an attribute of that name that this program did not write
    Unsupported,  // the file system keeps no extended attributes here
};

// The mark on the open file `fd`; errno holds the cause of any other failure (then None).
MarkState ReadMark(int fd, CopyBackMark& mark);

// Puts the mark on `fd` (which must have none) and flushes it to disk; false with errno.
bool WriteMark(int fd, const CopyBackMark& mark);

// Removes the mark and flushes; false with errno.
bool RemoveMark(int fd);

// 16 bytes from the system's random source; false when it gives none.
bool RandomToken(std::array<uint8_t, 16>& token);

}  // namespace polflip::host
