/*
 * Converts between the text of a profile value and what callers exchange: a string cut to a
 * buffer, a 32-bit integer, or a byte block in hexadecimal. Nothing is kept between calls.
 * EncodeBlock and DecodeBlock share one layout, two digits per byte and then the checksum, so they
 * must change together.
 */
#include "profile_values.h"

#include "text/value_text.h"

namespace polflip::profile {
namespace {

// Digit value of a character of a hexadecimal text; letters past F give values past 15, as a
// plain subtraction does.
unsigned char Nibble(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    return static_cast<unsigned char>(u > '9' ? u - 'A' + 10 : u - '0');
}

bool IsAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base, so ParseInteger stops at this character.
    return 99;
}

}  // namespace

std::string CutForBuffer(std::string_view value, std::size_t size) {
    if (size == 0) return {};
    bool quoted = false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        quoted = true;
        value.remove_prefix(1);
    }
    std::string out(value.substr(0, size - 1));
    // The opening quote is gone but `value` still counts the closing one. For "abc" in quotes, 4
    // bytes remain: size 5 copies all 4 and drops the quote, size 4 copies abc and drops the c,
    // size 3 copies ab and drops nothing.
    if (quoted && size >= value.size() && !out.empty()) out.pop_back();
    return out;
}

std::uint32_t ParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        const char p = text[i + 1];
        // Prefix letters count in lower case only: "0X1F" is read as decimal and stops at the X,
        // giving 0.
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    std::uint32_t total = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= static_cast<int>(base)) break;
        total = total * base + static_cast<std::uint32_t>(digit);
    }
    return negative ? 0u - total : total;
}

std::string EncodeBlock(const unsigned char* bytes, std::size_t count) {
    unsigned char sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<unsigned char>(sum + bytes[i]);
    return text::FormatBytes(bytes, count).append(text::FormatBytes(&sum, 1));
}

bool DecodeBlock(std::string_view value, unsigned char* bytes, std::size_t count) {
    // The sum is taken in 64 bits so that the largest `count` cannot wrap to 0. Text past the
    // checksum is ignored.
    if (value.size() / 2 < std::uint64_t{count} + 1) return false;
    auto pair = [&](std::size_t at, unsigned char& out) {
        if (!IsAlphanumeric(value[at]) || !IsAlphanumeric(value[at + 1])) return false;
        out = static_cast<unsigned char>((Nibble(value[at]) << 4) + Nibble(value[at + 1]));
        return true;
    };
    unsigned char sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!pair(2 * i, bytes[i])) return false;
        sum = static_cast<unsigned char>(sum + bytes[i]);
    }
    unsigned char stored = 0;
    // By now `bytes` is filled, even if the checksum fails.
    return pair(2 * count, stored) && stored == sum;
}

}  // namespace polflip::profile
