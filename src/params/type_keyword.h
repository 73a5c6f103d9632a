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

}  // namespace polflip
