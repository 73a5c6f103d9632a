/*
 * Turns a type token into its ParamType by searching a fixed table from the top.
 */
#include "params/type_keyword.h"

#include <array>
#include <utility>

#include "text/ascii_case.h"

namespace polflip {
namespace {

constexpr std::array<std::pair<std::string_view, ParamType>, 7> kKeywords{{
    {"UINT", ParamType::UInt},
    {"DWORD", ParamType::DWord},
    {"INT", ParamType::Int},
    {"FLOAT", ParamType::Float},
    {"DOUBLE", ParamType::Double},
    {"STRING", ParamType::String},
    {"LSS", ParamType::Lss},
}};

}  // namespace

ParamType MatchKeyword(std::string_view token) {
    for (const auto& [keyword, type] : kKeywords) {
        // The whole token must match: "uint" gives UInt, while "INT2" or an empty token ends as
        // None.
        if (EqualsIgnoringCase(token, keyword)) return type;
    }
    return ParamType::None;
}

}  // namespace polflip
