// The text forms the profile functions give values: a value cut to a buffer, integers, and
// byte blocks as hexadecimal text with a checksum. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace polflip::profile {

// What a buffer of `size` bytes receives of a value, before its terminator: at most size - 1
// bytes. A value in matching quotes (' or ") loses them; when the cut falls on the closing
// quote, the byte before it goes too, as the system's functions do.
std::string CutForBuffer(std::string_view value, std::size_t size);

// The integer at the start of a text: blanks, one sign, an optional 0x, 0o or 0b prefix,
// then digits of that base; 32 bits, wrapping. 0 when there is no digit.
std::uint32_t ParseInteger(std::string_view text);

// The bytes as two upper-case hexadecimal digits each, then the checksum (their sum, low 8
// bits) in the same form.
std::string EncodeBlock(const unsigned char* bytes, std::size_t count);

// Fills `count` bytes from a key's value made by EncodeBlock. False when the value is shorter
// than `count` bytes and a checksum (nothing is written then), when the checksum differs, or at
// the first pair that holds a byte other than an ASCII letter or digit (the bytes before it are
// written). Letters past F are not refused: they decode to their distance from 'A' plus 10.
bool DecodeBlock(std::string_view value, unsigned char* bytes, std::size_t count);

}  // namespace polflip::profile
