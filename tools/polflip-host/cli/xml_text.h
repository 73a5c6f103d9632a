// Text for an XML file: "&", "<", ">" and the double quote as entities, tab, line feed and
// carriage return as character references, so that it reads back as it was both as an element's
// text and as an attribute's value (where a parser would make spaces of those three).
#pragma once

#include <string>
#include <string_view>

namespace polflip::host {

inline std::string XmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace polflip::host
