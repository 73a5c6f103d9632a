// Elements: named nodes with attributes, the only kind of node the plug-in creates.
#pragma once

#include <string>
#include <string_view>

#include "polflip/preset_tree.h"

namespace polflip::tree {

inline CPresetElement* AsElement(CPresetNode* node) { return reinterpret_cast<CPresetElement*>(node); }

// The first direct child whose name equals `name` without regard to ASCII case; null if none.
CPresetElement* FindChild(const CPresetElement& element, std::string_view name);

// A new element named `name` (its case kept), appended as the last child, even when a child of
// that name exists. It carries the plug-in's slot 0 and belongs to the tree from now on.
CPresetElement* CreateChild(CPresetElement& element, std::string_view name);

// The first attribute whose name matches `name`; null if none.
CPresetAttribute* FindAttribute(const CPresetElement& element, std::string_view name);

// Replaces the value of the matching attribute in place (its name keeps its case), or appends
// a new attribute behind the others. Returns the attribute that holds the value.
CPresetAttribute* SetAttribute(CPresetElement& element, std::string_view name, std::string_view value);

// True with `value` set to the matching attribute's value; false with `value` untouched.
bool GetAttribute(const CPresetElement& element, std::string_view name, std::string& value);

// Slot 0 of the elements the plug-in creates, for tests that look at the table.
const CPresetNodeTable& ElementTable();

}  // namespace polflip::tree
