// The host's string record: characters behind a share-count byte, shared between copies.
#pragma once

#include <cstdint>
#include <string_view>

#include "polflip/preset_tree.h"

namespace polflip::tree {

// An empty string without storage.
constexpr CPresetString EmptyString() { return CPresetString{0, nullptr, 0, 0}; }

// The characters in use; "" for a string without storage.
std::string_view Text(const CPresetString& string);

// The share count of a string with storage.
std::uint8_t& ShareCount(const CPresetString& string);

// A new string holding `text` in a block of its own (count 0); no storage when it is empty.
CPresetString MakeString(std::string_view text);

// A copy of `source` by the sharing rules: the same block with its count raised while the
// count is below 254, else a new block with the same characters.
CPresetString CopyString(const CPresetString& source);

// Lets go of the string's block (freed at count 0 or 255, else its count lowered) and leaves it
// empty without storage.
void ReleaseString(CPresetString& string) noexcept;

// Makes `target` a new string holding `text`, then releases what it held before (so `text` may
// lie in that old block).
void AssignString(CPresetString& target, std::string_view text);

}  // namespace polflip::tree
