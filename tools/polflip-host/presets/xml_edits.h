// Edits of an XML file's bytes, made where an element changed and nowhere else: a start tag
// written again, new elements in the form an XML writer gives them, lined up with their
// siblings.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "presets/xml_layout.h"

namespace polflip::host {

// The node's start tag with its attributes, escaped; "<name ... />" when `empty`.
std::string StartTag(pugi::xml_node node, bool empty);
// A new element and its children on one line, in the start tags' form.
std::string Printed(pugi::xml_node node);

// What goes before a new child of the element at `span`: the line end and indentation of its
// first child when its children stand on lines of their own, else nothing. `insertAt` gets
// where new children go: after the last child, before the blanks that end the element.
std::string ChildIndent(std::string_view text, const ElementSpan& span, std::size_t& insertAt);

// Bytes [from, to) replaced by `text`.
struct Edit {
    std::size_t from, to;
    std::string text;
};
// The bytes with the edits, which must not overlap, made.
std::string Applied(std::string bytes, std::vector<Edit> edits);

}  // namespace polflip::host
