// Typed values in a preset tree: attribute-level forms on any element, and child-level forms
// that keep a value in the "Value" attribute of a named child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "polflip/preset_tree.h"

namespace polflip::tree {

// The attribute that holds a child's value.
inline constexpr std::string_view kValueAttribute = "Value";

// Readers: false (bytes: 0) with the output untouched when the attribute is missing; text that
// holds no number still counts as found and reads as 0.
bool GetAttribute(const CPresetElement& element, std::string_view name, std::uint32_t& value);
bool GetAttribute(const CPresetElement& element, std::string_view name, float& value);
bool GetAttribute(const CPresetElement& element, std::string_view name, double& value);
std::size_t GetAttributeBytes(const CPresetElement& element, std::string_view name, unsigned char* bytes,
                              std::size_t maximum);

// Writers: replace the matching attribute's value in place or append a new attribute.
void SetAttribute(CPresetElement& element, std::string_view name, std::uint32_t value);
void SetAttribute(CPresetElement& element, std::string_view name, float value);
void SetAttribute(CPresetElement& element, std::string_view name, double value);
void SetAttributeBytes(CPresetElement& element, std::string_view name, const unsigned char* bytes, std::size_t count);

// Child level: false (bytes: 0) and the output untouched when the child or its "Value" is
// missing.
bool GetChildValue(const CPresetElement& element, std::string_view child, std::string& value);
bool GetChildValue(const CPresetElement& element, std::string_view child, std::uint32_t& value);
bool GetChildValue(const CPresetElement& element, std::string_view child, float& value);
bool GetChildValue(const CPresetElement& element, std::string_view child, double& value);
std::size_t GetChildBytes(const CPresetElement& element, std::string_view child, unsigned char* bytes,
                          std::size_t maximum);

// The bytes that the child's "Value" text can deliver; 0 when the child or "Value" is missing.
std::size_t ChildBytesAvailable(const CPresetElement& element, std::string_view child);

// Writers find the child or append a new one, then set its "Value"; nothing else changes.
void SetChildValue(CPresetElement& element, std::string_view child, std::string_view value);
void SetChildValue(CPresetElement& element, std::string_view child, std::uint32_t value);
void SetChildValue(CPresetElement& element, std::string_view child, float value);
void SetChildValue(CPresetElement& element, std::string_view child, double value);
void SetChildBytes(CPresetElement& element, std::string_view child, const unsigned char* bytes, std::size_t count);

}  // namespace polflip::tree
