#include "params/type_keyword.h"

#include <array>
#include <utility>

namespace polflip {
namespace {

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

ParamType MatchKeyword(std::string_view token) {
    for (const auto& [keyword, type] : kKeywords) {
        if (EqualsIgnoringCase(token, keyword)) return type;
    }
    return ParamType::None;
}

}  // namespace polflip
