// A host's side of the preset tree: strings, elements and attributes built the way the host
// builds them (its own slot 0, blocks from malloc, share counts), for hosts and tests of ours.
// It shares nothing with the plug-in but the public records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "polflip/preset_tree.h"

namespace polflip::host {

// A string in a block of its own holding `text` with `room` characters of capacity (at least
// the text's length) and the given share count. Empty text with no room: no storage.
CPresetString NewString(std::string_view text, std::uint8_t shareCount = PresetStringOneOwner, std::size_t room = 0);

// The host's copy: shares the block while its count is below 254, else copies the characters.
CPresetString ShareString(const CPresetString& source);

// Releases the block by the sharing rules and leaves the string without storage.
void FreeString(CPresetString& string);

std::string_view Text(const CPresetString& string);
std::uint8_t ShareCount(const CPresetString& string);  // of a string with storage

// Destroys a node and its subtree through its own slot 0, with the memory released.
void Destroy(CPresetNode* node);
inline void Destroy(CPresetElement* element) { Destroy(element ? &element->m_Node : nullptr); }

struct DestroyElement {
    void operator()(CPresetElement* element) const { Destroy(element); }
};
using ElementPtr = std::unique_ptr<CPresetElement, DestroyElement>;

// A detached element of the host's own, with the host's slot 0.
ElementPtr NewElement(std::string_view name);

// Links `child` as the last child of `parent`, which owns it from then on.
CPresetElement& AppendChild(CPresetElement& parent, ElementPtr child);
CPresetElement& AppendChild(CPresetElement& parent, std::string_view name);

// Appends an attribute without looking for one of the same name. The second form takes over
// the two strings as they are (their blocks and counts).
CPresetAttribute& AppendAttribute(CPresetElement& element, std::string_view name, std::string_view value);
CPresetAttribute& AppendAttribute(CPresetElement& element, CPresetString name, CPresetString value);

// Reading a tree as a host does.
std::vector<CPresetElement*> Children(const CPresetElement& element);
std::size_t AttributeCount(const CPresetElement& element);
const CPresetAttribute* Attributes(const CPresetElement& element);
std::string_view Name(const CPresetElement& element);

// True when slot 0 of the node is the host's own (the node was built here).
bool IsHostNode(const CPresetNode& node);

// The tree as one line of XML-like text, e.g. <Preset><LPolflip Value="1"/></Preset>, for
// messages and printing; no escaping.
std::string Describe(const CPresetElement& element);

}  // namespace polflip::host
