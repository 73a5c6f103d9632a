/*
 * Turns a textual key path into a handle obtained from the plug-in's exported registry functions,
 * and their result codes into HostError messages. Open and Create follow the same path: they
 * require the exports, split off the root, then either wrap the predefined root or ask the library
 * for the key below it. Whether the handle is closed at the end depends on owned_, which is false
 * for a root. The object points to its PluginLibrary without owning it, so the library must
 * outlive the key.
 */
#include "presets/registry_key.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "cli/host_error.h"
#include "files/output_file.h"
#include "platform/posix/registry_file_store.h"
#include "stores/registry/registry_results.h"

namespace polflip::host {

namespace {

using namespace registry;

struct KeyPath {
    PolflipKey root;
    std::string below;  // empty: the root itself
};

// "HKCU\Software\Polflip" splits at offset 4 into the root "HKCU" and "Software\Polflip" below it.
// Without a backslash, `slash` is npos, substr takes the whole path as the root and `below` stays
// empty; "HKCU\" gives an empty `below` too.
KeyPath Split(const std::string& path) {
    const std::size_t slash = path.find('\\');
    const std::string root = path.substr(0, slash);
    const std::string below = slash == std::string::npos ? "" : path.substr(slash + 1);
    auto is = [&](const char* a, const char* b) {
        return strcasecmp(root.c_str(), a) == 0 || strcasecmp(root.c_str(), b) == 0;
    };
    // The predefined roots, with their Win32 values.
    if (is("HKEY_CURRENT_USER", "HKCU")) return {reinterpret_cast<PolflipKey>(uintptr_t{kCurrentUser}), below};
    if (is("HKEY_LOCAL_MACHINE", "HKLM")) return {reinterpret_cast<PolflipKey>(uintptr_t{kLocalMachine}), below};
    throw HostError(path + ": a registry key path starts with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE", kExitUsage);
}

const RegistryApi& Api(const PluginLibrary& library) {
    if (!library.registry.available())
        throw HostError(library.path() +
                        ": this plug-in has no registry (it does not export RegOpenKeyExA, "
                        "RegCreateKeyExA and RegCloseKey)");
    return library.registry;
}

}  // namespace

// When no path can be determined, the result is a phrase that reads well inside a message, not a
// file name to open.
std::string RegistryStoreFile() {
    const std::string path = platform::RegistryFilePath();
    return path.empty() ? "the registry store file (set POLFLIP_REGISTRY)" : path;
}

namespace {

// A Win32 registry result in words, with the store file where the cause lies in it.
std::string Why(int32_t code) {
    switch (code) {
        case kFileNotFound: return "no such key";
        case kPathNotFound: return "no such key path";
        case kAccessDenied: {
            // The stand-in answers so for a store it may not read or write, and for one that is
            // not a regular file (a FIFO or device is never opened).
            struct stat store {};
            // stat follows symbolic links, so a link to a regular file gets the plain message
            // below, as does a path that stat cannot look up.
            if (stat(RegistryStoreFile().c_str(), &store) == 0 && !S_ISREG(store.st_mode))
                return "access denied: " + RegistryStoreFile() + " is not a regular file";
            return "access denied to " + RegistryStoreFile();
        }
        case kNotEnoughMemory:
        case kOutOfMemory: return "not enough memory";
        case kInvalidParameter:
        case kBadPathname: return "the key path is not valid";
        case kFilenameTooLong: return "the key path is too long";
        case kBadDatabase: return RegistryStoreFile() + " is damaged or not a registry file (it does not parse)";
        case kBadKey: return "the key is not valid";
        case kCannotOpenKey: return "the key cannot be opened";
        case kCannotReadKey:
            return "cannot read " + RegistryStoreFile() + " (missing permission, a folder, or not a regular file?)";
        case kCannotWriteKey:
        case kRegistryIoFailed: {
            const std::string cause = WhyCannotWrite(RegistryStoreFile());
            return cause.empty() ? "the registry stand-in could not read or replace " + RegistryStoreFile() : cause;
        }
        case kKeyDeleted: return "the key is being deleted";
        default: return "registry error " + std::to_string(code) + " (store file " + RegistryStoreFile() + ")";
    }
}

}  // namespace

RegistryKey RegistryKey::Open(const PluginLibrary& library, const std::string& path) {
    const RegistryApi& api = Api(library);
    const KeyPath where = Split(path);
    // A path that names a root alone makes no registry call: the predefined handle is wrapped
    // unowned, so the destructor leaves it open.
    if (where.below.empty()) return RegistryKey(library, where.root, false, path);
    PolflipKey key = nullptr;
    const int32_t code = api.RegOpenKeyExA(where.root, where.below.c_str(), 0, kRead, &key);
    if (code != kSuccess) throw HostError(path + ": cannot open: " + Why(code));
    return RegistryKey(library, key, true, path);
}

RegistryKey RegistryKey::Create(const PluginLibrary& library, const std::string& path) {
    const RegistryApi& api = Api(library);
    const KeyPath where = Split(path);
    if (where.below.empty()) return RegistryKey(library, where.root, false, path);
    PolflipKey key = nullptr;
    uint32_t disposition = 0;
    const int32_t code =
        api.RegCreateKeyExA(where.root, where.below.c_str(), 0, nullptr, 0, kAllAccess, nullptr, &key, &disposition);
    if (code != kSuccess) throw HostError(path + ": cannot create: " + Why(code));
    return RegistryKey(library, key, true, path);
}

RegistryKey::~RegistryKey() {
    if (owned_ && key_) library_->registry.RegCloseKey(key_);
}

// Nulling the source's key_ is what prevents a double close: its owned_ stays as it was, and the
// destructor skips a null key.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : library_(other.library_),
      key_(std::exchange(other.key_, nullptr)),
      owned_(other.owned_),
      path_(std::move(other.path_)) {}

// Probes by opening the subkey for reading and closes that handle at once, so a subkey that exists
// but cannot be opened for reading is refused too.
void RegistryKey::RequireSubkey(const std::string& subkey) const {
    PolflipKey key = nullptr;
    const int32_t code = library_->registry.RegOpenKeyExA(key_, subkey.c_str(), 0, kRead, &key);
    if (code != kSuccess) throw HostError(path_ + "\\" + subkey + ": cannot open: " + Why(code));
    library_->registry.RegCloseKey(key);
}

}  // namespace polflip::host
