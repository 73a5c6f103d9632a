/*
 * Moves parameters between memory and the children of one preset tree element, one parameter per
 * call. The type selects the pointer cast, and with it the typed tree helper that does the
 * conversion. An Lss block is spread over two children, one for the byte count and one for the
 * bytes, and loading checks the first against the second before allocating.
 */
#include "params/tree_backend.h"

#include <cstdint>
#include <string>

#include "params/parameter_list.h"
#include "preset_tree/typed_values.h"

namespace polflip {
namespace {

// The count comes from outside: one that is negative or promises more bytes than the data
// child's text holds loads as an empty block rather than an unfilled or huge allocation.
void LoadLss(const CPresetElement& element, const char* name, LssBlock& block) {
    std::uint32_t count = 0;
    // Without a readable count the block is emptied, whereas the registry backend leaves it as it
    // was.
    if (!tree::GetChildValue(element, LssCountName(name), count)) {
        block.byteCount = 0;
        block.bytes = nullptr;
        return;
    }
    const std::string data = LssDataName(name);
    // The sign test rejects 0xFFFFFFFF, which is -1 as a signed number; the second test rejects a
    // count of 10 when the data child can supply only 6 bytes.
    const bool deliverable = static_cast<std::int32_t>(count) >= 0 && count <= tree::ChildBytesAvailable(element, data);
    if (!deliverable) count = 0;
    // A rejected count has become 0 by now, so the block gets a non-null array of no elements,
    // unlike the null pointer set when the count is missing.
    auto* bytes = new unsigned char[count];
    tree::GetChildBytes(element, data, bytes, count);
    block.byteCount = count;
    block.bytes = bytes;
}

}  // namespace

void TreeBackend::Load(const Parameter& parameter) {
    const char* name = parameter.name;
    switch (parameter.type) {
        case ParamType::UInt:
        case ParamType::DWord:
        // All three integer types pass through the same 32 unsigned bits, so an Int of -1 is saved
        // as 4294967295 and has to come back through the same unsigned type.
        case ParamType::Int: tree::GetChildValue(element_, name, *static_cast<std::uint32_t*>(parameter.value)); break;
        case ParamType::Float: tree::GetChildValue(element_, name, *static_cast<float*>(parameter.value)); break;
        case ParamType::Double: tree::GetChildValue(element_, name, *static_cast<double*>(parameter.value)); break;
        case ParamType::String: tree::GetChildValue(element_, name, *static_cast<std::string*>(parameter.value)); break;
        case ParamType::Lss: LoadLss(element_, name, *static_cast<LssBlock*>(parameter.value)); break;
        case ParamType::None: break;
    }
}

void TreeBackend::Save(const Parameter& parameter) {
    const char* name = parameter.name;
    switch (parameter.type) {
        case ParamType::UInt:
        case ParamType::DWord:
        case ParamType::Int:
            tree::SetChildValue(element_, name, *static_cast<const std::uint32_t*>(parameter.value));
            break;
        case ParamType::Float: tree::SetChildValue(element_, name, *static_cast<const float*>(parameter.value)); break;
        case ParamType::Double:
            tree::SetChildValue(element_, name, *static_cast<const double*>(parameter.value));
            break;
        case ParamType::String:
            tree::SetChildValue(element_, name, std::string_view(*static_cast<const std::string*>(parameter.value)));
            break;
        case ParamType::Lss: {
            const auto& block = *static_cast<const LssBlock*>(parameter.value);
            // Written under the same two derived names that LoadLss reads, with the count equal to
            // the number of bytes handed over next.
            tree::SetChildValue(element_, LssCountName(name), block.byteCount);
            tree::SetChildBytes(element_, LssDataName(name), block.bytes, block.byteCount);
            break;
        }
        case ParamType::None: break;
    }
}

}  // namespace polflip
