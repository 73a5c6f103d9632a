// Where each element of an XML file lies in its bytes, found by a strict scan that also refuses
// what an XML parser lets through but a preset tree must not hold: bytes that are not UTF-8,
// characters XML does not allow (also as references such as &#xD800;), an attribute given twice
// and a second root element. The spans let a save edit the file in place of rewriting it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace polflip::host {

struct ElementSpan {
    std::size_t begin = 0;        // its '<'
    std::size_t startTagEnd = 0;  // after the '>' of its start tag (or of "/>")
    std::size_t endTagBegin = 0;  // the '<' of its end tag; startTagEnd for an empty element
    std::size_t end = 0;          // after its end tag
    bool empty = false;           // written as <name/>
};

// Every element, in document order. Throws HostError "PATH: not a preset tree: WHY at line L,
// column C" at the first fault.
std::vector<ElementSpan> ScanXml(const std::string& path, std::string_view text);

// "line L, column C" of a byte offset (both from 1; columns count characters).
std::string LineAndColumn(std::string_view text, std::size_t offset);

}  // namespace polflip::host
