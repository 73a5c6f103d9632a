// The registry export text form, as the platform's own export and import tools write and read
// it: a header line, "[key path]" lines and one line per value ("name"=..., @=... for the
// default value). Read from UTF-16LE with a byte-order mark or from 8-bit text, and written
// back in the form it was read in, with CR LF line ends. Names and strings are kept as 8-bit
// text of the platform's Western code page either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "registry_document.h"
#include "registry_results.h"

namespace polflip::registry {

// How a text was written, so that writing it again keeps its form.
struct TextForm {
    bool utf16 = false;
    // A UTF-16 text held characters the code page lacks: they were read as '?', and writing
    // the document back would lose them.
    bool lossy = false;
};

// False when the text is no registry export; `errorLine` (1-based) then names the first line
// that is not understood. Empty text is an empty registry.
bool ParseRegistryText(std::string_view bytes, Document& out, std::size_t* errorLine = nullptr,
                       TextForm* form = nullptr);

// Every key and value with its type number and bytes: ParseRegistryText gives the same back.
// UTF-16 text starts with its byte-order mark and holds string data as UTF-16, as an export
// in that form does.
std::string SerializeRegistryText(const Document& document, bool utf16 = false);

// Characters a key or value name cannot hold in this form.
bool IsWritableName(std::string_view name);

}  // namespace polflip::registry
