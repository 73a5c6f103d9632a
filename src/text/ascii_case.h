// Names compared without regard to letter case the way the platform's narrow functions compare
// them: only the ASCII letters A-Z and a-z fold, every other byte stands for itself. Type
// keywords, preset tree names, profile sections and keys and registry paths all compare so.
#pragma once

#include <algorithm>
#include <string_view>

namespace polflip {

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

}  // namespace polflip
