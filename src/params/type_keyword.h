// The type keywords of a parameter list.
#pragma once

#include <string_view>

namespace polflip {

enum class ParamType { None, UInt, DWord, Int, Float, Double, String, Lss };

// The keyword the whole token spells, ignoring ASCII case; None for any other token.
ParamType MatchKeyword(std::string_view token);

// The three integer keywords share one 32-bit value and one stored form.
inline bool IsInteger(ParamType type) {
    return type == ParamType::UInt || type == ParamType::DWord || type == ParamType::Int;
}

// Name comparison used across the parameter store and the preset tree: whole names, ASCII
// letters without regard to case, every other byte exact.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace polflip
