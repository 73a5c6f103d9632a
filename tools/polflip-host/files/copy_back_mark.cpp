/*
 * Keeps the copy-back mark as one line of text in an extended attribute. Encode and Decode are the
 * two halves of that format and have to change together. WriteMark and RemoveMark report success
 * only once fsync has succeeded as well, so a false from either does not prove that the attribute
 * is unchanged.
 */
#include "files/copy_back_mark.h"

#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace polflip::host {

namespace {

constexpr const char* kAttribute = "user.polflip.copy-back";
constexpr const char* kHex = "0123456789abcdef";

// "1 TOKEN-IN-HEX /absolute/journal/path"
std::string Encode(const CopyBackMark& mark) {
    std::string text = "1 ";
    for (uint8_t byte : mark.token) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text + " " + mark.journal;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Decode(const std::string& text, CopyBackMark& mark) {
    // "1 ", 32 hex digits and a space put the path at 35. The size is tested first because the
    // tests after it index that far.
    const std::size_t pathAt = 2 + 2 * mark.token.size() + 1;
    if (text.size() <= pathAt || text.compare(0, 2, "1 ") != 0 || text[pathAt - 1] != ' ' || text[pathAt] != '/')
        return false;
    for (std::size_t i = 0; i < mark.token.size(); ++i) {
        const int high = HexDigit(text[2 + 2 * i]), low = HexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0) return false;
        // Written before the rest is checked, so a failed Decode can leave `mark` partly changed;
        // its contents count only with MarkState::Present.
        mark.token[i] = uint8_t(high * 16 + low);
    }
    mark.journal = text.substr(pathAt);
    return mark.journal.find('\0') == std::string::npos;
}

}  // namespace

MarkState ReadMark(int fd, CopyBackMark& mark) {
    std::vector<char> value(4096 + 64);
    const ssize_t size = fgetxattr(fd, kAttribute, value.data(), value.size());
    if (size < 0) {
        if (errno == ENOTSUP) return MarkState::Unsupported;
        if (errno == ERANGE) return MarkState::Malformed;  // longer than any this program writes
        // Also the result when the attribute is simply absent (ENODATA), so only errno tells that
        // from a failed read.
        return MarkState::None;
    }
    return Decode(std::string(value.data(), std::size_t(size)), mark) ? MarkState::Present : MarkState::Malformed;
}

bool WriteMark(int fd, const CopyBackMark& mark) {
    const std::string value = Encode(mark);
    // XATTR_CREATE makes this fail with EEXIST rather than replace a mark already there.
    return fsetxattr(fd, kAttribute, value.data(), value.size(), XATTR_CREATE) == 0 && fsync(fd) == 0;
}

bool RemoveMark(int fd) { return fremovexattr(fd, kAttribute) == 0 && fsync(fd) == 0; }

bool RandomToken(std::array<uint8_t, 16>& token) {
    std::size_t done = 0;
    // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from
    // `done`. On failure the token may be partly filled.
    while (done < token.size()) {
        const ssize_t n = getrandom(token.data() + done, token.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace polflip::host
