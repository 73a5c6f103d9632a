#include "presets/xml_edits.h"

#include <algorithm>
#include <cctype>

#include "cli/xml_text.h"

namespace polflip::host {

// A start tag with the node's attributes, in the form the XML writer gives new elements.
std::string StartTag(pugi::xml_node node, bool empty) {
    std::string tag = "<";
    tag += node.name();
    for (pugi::xml_attribute attribute : node.attributes()) {
        tag.append(" ").append(attribute.name()).append("=\"").append(XmlText(attribute.value())).append("\"");
    }
    return tag.append(empty ? " />" : ">");
}

// A new element and its children on one line, as the start tags above write them.
std::string Printed(pugi::xml_node node) {
    if (!node.first_child()) return StartTag(node, true);
    std::string text = StartTag(node, false);
    for (pugi::xml_node child : node.children()) text += Printed(child);
    return text.append("</").append(node.name()).append(">");
}

std::string ChildIndent(std::string_view text, const ElementSpan& span, std::size_t& insertAt) {
    std::size_t before = span.endTagBegin;
    while (before > span.startTagEnd && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
    insertAt = span.endTagBegin;
    const std::string_view trailing = text.substr(before, span.endTagBegin - before);
    if (trailing.find('\n') == std::string_view::npos) return "";
    insertAt = before;
    // The first child's line, from the line end before it.
    std::size_t first = span.startTagEnd;
    while (first < span.endTagBegin && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    // A line end is taken as the file writes it, CR LF included.
    auto lineStart = [&](std::size_t newline) {
        return newline > 0 && text[newline - 1] == '\r' ? newline - 1 : newline;
    };
    const std::size_t lineEnd = text.rfind('\n', first);
    if (first < span.endTagBegin && lineEnd != std::string_view::npos && lineEnd >= span.startTagEnd) {
        const std::size_t from = std::max(lineStart(lineEnd), span.startTagEnd);
        return std::string(text.substr(from, first - from));
    }
    const std::size_t last = before + trailing.rfind('\n');
    const std::size_t from = std::max(lineStart(last), before);
    return std::string(text.substr(from, span.endTagBegin - from)) + "  ";
}

std::string Applied(std::string bytes, std::vector<Edit> edits) {
    // The edits do not overlap; applied from the end, each leaves the offsets before it valid.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
    for (const Edit& edit : edits) bytes.replace(edit.from, edit.to - edit.from, edit.text);
    return bytes;
}

}  // namespace polflip::host
