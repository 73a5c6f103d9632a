// The registry export text form, as the platform's own export and import tools write and read
// it: a header line, "[key path]" lines and one line per value ("name"=..., @=... for the
// default value). Read from UTF-16LE with a byte-order mark or from 8-bit text; written as
// 8-bit text with CR LF line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "registry_document.h"
#include "registry_results.h"

namespace polflip::registry {

// False when the text is no registry export; `errorLine` (1-based) then names the first line
// that is not understood. Empty text is an empty registry.
bool ParseRegistryText(std::string_view bytes, Document& out, std::size_t* errorLine = nullptr);

// Every key and value with its type number and bytes: ParseRegistryText gives the same back.
std::string SerializeRegistryText(const Document& document);

// Characters a key or value name cannot hold in this form.
bool IsWritableName(std::string_view name);

}  // namespace polflip::registry
