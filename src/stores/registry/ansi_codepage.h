// The 8-bit text of the narrow registry functions and UTF-16, converted the way the platform's
// Western code page (1252) does, so that exports in either encoding carry the same names and
// strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace polflip::registry {

char16_t AnsiToUtf16(unsigned char c);
// '?' for a character the code page lacks; a surrogate pair is one character. `lossy`, when
// given, is set once a character had to be replaced.
std::string Utf16ToAnsi(std::u16string_view text, bool* lossy = nullptr);

}  // namespace polflip::registry
