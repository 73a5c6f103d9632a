// libFuzzer target for the registry export text: the input is a store file. What parses must
// write out as text that parses to the same keys and values, in the 8-bit form and, unless
// reading it lost characters, in UTF-16; the calls a host makes run over it as a store and
// what they set reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "stores/registry/registry_calls.h"
#include "stores/registry/registry_text.h"
#include "stores/registry/registry_text_store.h"

namespace {

using namespace polflip::registry;

void Check(bool condition) {
    if (!condition) std::abort();
}

void RoundTrip(const Document& document, bool utf16) {
    const std::string text = SerializeRegistryText(document, utf16);
    Document again;
    TextForm form;
    Check(ParseRegistryText(text, again, nullptr, &form));
    Check(again == document);
    Check(form.utf16 == utf16 && !form.lossy);
    Check(SerializeRegistryText(again, utf16) == text);
}

// Opens the first key of the store, as a host opens its preset, and sets and reads a value.
void HostCalls(std::string text, const Document& document) {
    const auto keys = document.Keys();
    if (keys.empty()) return;
    const std::string& path = keys.front()->path;
    const std::size_t slash = path.find('\\');
    // A name holding NUL cannot be passed as the calls' C string.
    if (slash == std::string::npos || path.find('\0') != std::string::npos) return;
    const std::string root = path.substr(0, slash);
    std::uint32_t bits;
    if (SameName(root, "HKEY_CURRENT_USER")) {
        bits = kCurrentUser;
    } else if (SameName(root, "HKEY_LOCAL_MACHINE")) {
        bits = kLocalMachine;
    } else {
        return;
    }
    auto store = std::make_shared<TextStore>(std::move(text));
    polflip::registry::Calls calls([store] { return store; });
    Handle key = nullptr;
    const Handle top = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(bits));
    if (calls.OpenKey(top, path.c_str() + slash + 1, 0, kAllAccess, &key) != kSuccess) return;
    const unsigned char flag[4] = {1, 0, 0, 0};
    Check(calls.SetValue(key, "LPolflip", 0, kTypeNone, flag, 4) == kSuccess);
    unsigned char back[4] = {};
    std::uint32_t size = sizeof back;
    Check(calls.QueryValue(key, "lpolflip", nullptr, nullptr, back, &size) == kSuccess && size == 4 && back[0] == 1);
    Check(calls.CloseKey(key) == kSuccess);
    Check(calls.CloseKey(key) == kInvalidHandle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Document document;
    TextForm form;
    if (!ParseRegistryText(text, document, nullptr, &form)) return 0;
    RoundTrip(document, false);
    if (!form.lossy) RoundTrip(document, true);
    HostCalls(text, document);
    return 0;
}
