/*
 * Converts between typed values and the text that preset attributes hold. Attribute readers find
 * the attribute and parse its text; writers format the value and hand it to the string form of
 * SetAttribute. The child-level functions first look up a direct child, then use the attribute
 * level on its "Value", so both levels share one conversion. Reads leave the tree as it is, while
 * a child-level write appends a missing child.
 */
#include "preset_tree/typed_values.h"

#include "preset_tree/preset_element.h"
#include "preset_tree/preset_string.h"
#include "text/value_text.h"

namespace polflip::tree {
namespace {

// Reads the attribute's text through `convert` into `value`; false when it is missing.
template <class T, class Convert>
bool ReadAttribute(const CPresetElement& element, std::string_view name, T& value, Convert convert) {
    const CPresetAttribute* found = FindAttribute(element, name);
    if (!found) return false;
    // Assigned only once the attribute is found, so a caller can load a default into value
    // beforehand.
    value = convert(Text(found->m_strValue));
    return true;
}

// FindChild ignores ASCII case, so a write to "gain" reuses a child named "Gain" and keeps that
// spelling. Among several matching children the first one is used.
CPresetElement& FindOrCreateChild(CPresetElement& element, std::string_view child) {
    if (CPresetElement* found = FindChild(element, child)) return *found;
    return *CreateChild(element, child);
}

// The type of value selects the GetAttribute overload: the string one from preset_element.h or a
// numeric one defined below. A missing child ends the expression before found is dereferenced.
template <class T>
bool ReadChild(const CPresetElement& element, std::string_view child, T& value) {
    const CPresetElement* found = FindChild(element, child);
    return found && GetAttribute(*found, kValueAttribute, value);
}

}  // namespace

bool GetAttribute(const CPresetElement& element, std::string_view name, std::uint32_t& value) {
    return ReadAttribute(element, name, value, text::ParseInteger);
}

bool GetAttribute(const CPresetElement& element, std::string_view name, float& value) {
    // Uses the same parser as the double form, then narrows the result to float.
    return ReadAttribute(element, name, value,
                         [](std::string_view text) { return static_cast<float>(text::ParseReal(text)); });
}

bool GetAttribute(const CPresetElement& element, std::string_view name, double& value) {
    return ReadAttribute(element, name, value, text::ParseReal);
}

std::size_t GetAttributeBytes(const CPresetElement& element, std::string_view name, unsigned char* bytes,
                              std::size_t maximum) {
    const CPresetAttribute* found = FindAttribute(element, name);
    return found ? text::ParseBytes(Text(found->m_strValue), bytes, maximum) : 0;
}

void SetAttribute(CPresetElement& element, std::string_view name, std::uint32_t value) {
    // The view selects the text overload. The formatted text behind it is a temporary that lives
    // until the end of this statement, which covers the whole call.
    SetAttribute(element, name, std::string_view(text::FormatInteger(value)));
}

void SetAttribute(CPresetElement& element, std::string_view name, float value) {
    SetAttribute(element, name, std::string_view(text::FormatFloat(value)));
}

void SetAttribute(CPresetElement& element, std::string_view name, double value) {
    SetAttribute(element, name, std::string_view(text::FormatDouble(value)));
}

void SetAttributeBytes(CPresetElement& element, std::string_view name, const unsigned char* bytes, std::size_t count) {
    SetAttribute(element, name, std::string_view(text::FormatBytes(bytes, count)));
}

bool GetChildValue(const CPresetElement& element, std::string_view child, std::string& value) {
    return ReadChild(element, child, value);
}

bool GetChildValue(const CPresetElement& element, std::string_view child, std::uint32_t& value) {
    return ReadChild(element, child, value);
}

bool GetChildValue(const CPresetElement& element, std::string_view child, float& value) {
    return ReadChild(element, child, value);
}

bool GetChildValue(const CPresetElement& element, std::string_view child, double& value) {
    return ReadChild(element, child, value);
}

std::size_t GetChildBytes(const CPresetElement& element, std::string_view child, unsigned char* bytes,
                          std::size_t maximum) {
    const CPresetElement* found = FindChild(element, child);
    return found ? GetAttributeBytes(*found, kValueAttribute, bytes, maximum) : 0;
}

// Does the same two lookups as GetChildBytes but only measures the text, so a caller can size its
// buffer before fetching the bytes.
std::size_t ChildBytesAvailable(const CPresetElement& element, std::string_view child) {
    const CPresetElement* found = FindChild(element, child);
    const CPresetAttribute* value = found ? FindAttribute(*found, kValueAttribute) : nullptr;
    return value ? text::BytesInText(Text(value->m_strValue)) : 0;
}

void SetChildValue(CPresetElement& element, std::string_view child, std::string_view value) {
    SetAttribute(FindOrCreateChild(element, child), kValueAttribute, value);
}

void SetChildValue(CPresetElement& element, std::string_view child, std::uint32_t value) {
    SetAttribute(FindOrCreateChild(element, child), kValueAttribute, value);
}

void SetChildValue(CPresetElement& element, std::string_view child, float value) {
    SetAttribute(FindOrCreateChild(element, child), kValueAttribute, value);
}

void SetChildValue(CPresetElement& element, std::string_view child, double value) {
    SetAttribute(FindOrCreateChild(element, child), kValueAttribute, value);
}

// The child is looked up or appended first; SetAttributeBytes then turns the bytes into text for
// its "Value".
void SetChildBytes(CPresetElement& element, std::string_view child, const unsigned char* bytes, std::size_t count) {
    SetAttributeBytes(FindOrCreateChild(element, child), kValueAttribute, bytes, count);
}

}  // namespace polflip::tree
