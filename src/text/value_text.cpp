#include "text/value_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace polflip::text {
namespace {

// White space as the C library's isspace sees it in the "C" locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

unsigned HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return static_cast<unsigned>(c - 55) & 0x0F;
}

std::string FormatG(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%g", value);
    return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace

std::string FormatInteger(std::uint32_t word) {
    // Printed from the magnitude so that -2147483648 needs no signed negation.
    const bool negative = (word & 0x80000000u) != 0;
    std::uint32_t magnitude = negative ? 0u - word : word;
    char digits[12];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--at] = '-';
    return std::string(digits + at, sizeof digits - at);
}

std::uint32_t ParseInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
    return negative ? 0u - value : value;
}

std::string FormatFloat(float value) { return FormatG(static_cast<double>(value)); }

// "%Lg" of the value widened to long double prints the very same digits as "%g" of the double;
// formatting the double avoids depending on how a C library passes long double.
std::string FormatDouble(double value) { return FormatG(value); }

double ParseReal(std::string_view text) {
    const std::string terminated(text);
    return std::strtod(terminated.c_str(), nullptr);
}

std::string FormatBytes(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * count, '\0');
    for (std::size_t k = 0; k < count; ++k) {
        text[2 * k] = kDigits[bytes[k] >> 4];
        text[2 * k + 1] = kDigits[bytes[k] & 0x0F];
    }
    return text;
}

std::size_t ParseBytes(std::string_view text, unsigned char* bytes, std::size_t maximum) {
    const std::size_t count = std::min(BytesInText(text), maximum);
    for (std::size_t k = 0; k < count; ++k) {
        const auto high = static_cast<unsigned char>(text[2 * k]);
        const auto low = static_cast<unsigned char>(text[2 * k + 1]);
        bytes[k] = static_cast<unsigned char>(HexDigit(high) * 16 + HexDigit(low));
    }
    return count;
}

}  // namespace polflip::text
