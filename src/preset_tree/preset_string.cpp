/*
 * Manages the character blocks behind CPresetString records. A block holds one count byte, the
 * characters and a NUL, and the record points at the first character, so the count lies one byte
 * before it. MakeString starts a block, CopyString shares it where it can, and ReleaseString
 * undoes either.
 */
#include "preset_tree/preset_string.h"

#include <cstring>

#include "preset_tree/shared_heap.h"

namespace polflip::tree {
namespace {

// The block starts with the count byte, one before the characters.
unsigned char* BlockOf(const CPresetString& string) { return reinterpret_cast<unsigned char*>(string.m_pszChars) - 1; }

}  // namespace

std::string_view Text(const CPresetString& string) {
    if (!string.m_pszChars) return {};
    return std::string_view(string.m_pszChars, string.m_nLength);
}

std::uint8_t& ShareCount(const CPresetString& string) { return *BlockOf(string); }

CPresetString MakeString(std::string_view text) {
    if (text.empty()) return EmptyString();
    // Count byte, the characters, the terminator.
    auto* block = static_cast<unsigned char*>(AllocateShared(text.size() + 2));
    block[0] = PresetStringOneOwner;
    std::memcpy(block + 1, text.data(), text.size());
    block[1 + text.size()] = '\0';
    return CPresetString{0, reinterpret_cast<char*>(block + 1), text.size(), text.size()};
}

CPresetString CopyString(const CPresetString& source) {
    if (!source.m_pszChars || source.m_nLength == 0) return EmptyString();
    std::uint8_t& count = ShareCount(source);
    // The count is the number of owners beyond the first: two copies of a new string raise it from
    // 0 to 2, and three releases then take it to 1, to 0 and free the block.
    if (count < PresetStringMostSharers) {
        ++count;
        return CPresetString{0, source.m_pszChars, source.m_nLength, source.m_nCapacity};
    }
    return MakeString(Text(source));
}

void ReleaseString(CPresetString& string) noexcept {
    if (string.m_pszChars) {
        std::uint8_t& count = ShareCount(string);
        if (count == PresetStringOneOwner || count == PresetStringNeverShared) {
            ReleaseShared(BlockOf(string));
        } else {
            --count;
        }
    }
    string = EmptyString();
}

void AssignString(CPresetString& target, std::string_view text) {
    // If the allocation throws, target still holds its old text.
    CPresetString fresh = MakeString(text);
    ReleaseString(target);
    target = fresh;
}

}  // namespace polflip::tree
