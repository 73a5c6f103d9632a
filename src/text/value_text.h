// The text forms of typed values, shared by the preset tree and the profile stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace polflip::text {

// The 32 bits read as a signed number, in decimal: -1 for 4294967295.
std::string FormatInteger(std::uint32_t word);

// As atoi reads: leading white space, an optional sign, digits up to the first non-digit; 0
// when there are none. Digits beyond 32 bits wrap rather than overflow.
std::uint32_t ParseInteger(std::string_view text);

// "%g": six significant digits, trailing zeros dropped, exponent form outside 1e-4 .. 1e6.
std::string FormatFloat(float value);
std::string FormatDouble(double value);

// As atof reads; 0 for text that holds no number. Parsing stops at an embedded NUL.
double ParseReal(std::string_view text);

// Two upper-case hexadecimal digits per byte, high half first.
std::string FormatBytes(const unsigned char* bytes, std::size_t count);

// Bytes a hexadecimal text holds: one per whole pair of characters.
inline std::size_t BytesInText(std::string_view text) { return text.size() / 2; }

// Decodes min(BytesInText(text), maximum) bytes into `bytes` and returns that count. Every
// character gives some digit: 0-9 their value, any other c (c - 55) mod 16, so A-F and a-f
// both read as 10-15.
std::size_t ParseBytes(std::string_view text, unsigned char* bytes, std::size_t maximum);

}  // namespace polflip::text
