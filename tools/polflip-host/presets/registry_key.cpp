#include "presets/registry_key.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "cli/host_error.h"
#include "files/output_file.h"

namespace polflip::host {

namespace {

constexpr uint32_t kKeyRead = 0x20019, kKeyAllAccess = 0xF003F;
constexpr int32_t kErrorSuccess = 0, kErrorFileNotFound = 2;

struct KeyPath {
    PolflipKey root;
    std::string below;  // empty: the root itself
};

KeyPath Split(const std::string& path) {
    const std::size_t slash = path.find('\\');
    const std::string root = path.substr(0, slash);
    const std::string below = slash == std::string::npos ? "" : path.substr(slash + 1);
    auto is = [&](const char* a, const char* b) { return strcasecmp(root.c_str(), a) == 0 || strcasecmp(root.c_str(), b) == 0; };
    // The predefined roots, with their Win32 values.
    if (is("HKEY_CURRENT_USER", "HKCU")) return {reinterpret_cast<PolflipKey>(uintptr_t{0x80000001}), below};
    if (is("HKEY_LOCAL_MACHINE", "HKLM")) return {reinterpret_cast<PolflipKey>(uintptr_t{0x80000002}), below};
    throw HostError(path + ": a registry key path starts with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE", kExitUsage);
}

const RegistryApi& Api(const PluginLibrary& library) {
    if (!library.registry.available())
        throw HostError(library.path() + ": this plug-in has no registry (it does not export RegOpenKeyExA, "
                        "RegCreateKeyExA and RegCloseKey)");
    return library.registry;
}

}  // namespace

std::string RegistryStoreFile() {
    if (const char* path = std::getenv("POLFLIP_REGISTRY"); path && *path) return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/polflip/registry.reg";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/polflip/registry.reg";
    return "the registry store file (set POLFLIP_REGISTRY)";
}

namespace {

// A Win32 registry result in words, with the store file where the cause lies in it.
std::string Why(int32_t code) {
    switch (code) {
        case kErrorFileNotFound: return "no such key";
        case 3: return "no such key path";
        case 5: {
            // The stand-in answers so for a store it may not read or write, and for one that is
            // not a regular file (a FIFO or device is never opened).
            struct stat store {};
            if (stat(RegistryStoreFile().c_str(), &store) == 0 && !S_ISREG(store.st_mode))
                return "access denied: " + RegistryStoreFile() + " is not a regular file";
            return "access denied to " + RegistryStoreFile();
        }
        case 8:
        case 14: return "not enough memory";
        case 87:
        case 161: return "the key path is not valid";
        case 206: return "the key path is too long";
        case 1009: return RegistryStoreFile() + " is damaged or not a registry file (it does not parse)";
        case 1010: return "the key is not valid";
        case 1011: return "the key cannot be opened";
        case 1012: return "cannot read " + RegistryStoreFile() + " (missing permission, a folder, or not a regular file?)";
        case 1013:
        case 1016: {
            const std::string cause = WhyCannotWrite(RegistryStoreFile());
            return cause.empty() ? "the registry stand-in could not read or replace " + RegistryStoreFile() : cause;
        }
        case 1018: return "the key is being deleted";
        default: return "registry error " + std::to_string(code) + " (store file " + RegistryStoreFile() + ")";
    }
}

}  // namespace

RegistryKey RegistryKey::Open(const PluginLibrary& library, const std::string& path) {
    const RegistryApi& api = Api(library);
    const KeyPath where = Split(path);
    if (where.below.empty()) return RegistryKey(library, where.root, false, path);
    PolflipKey key = nullptr;
    const int32_t code = api.RegOpenKeyExA(where.root, where.below.c_str(), 0, kKeyRead, &key);
    if (code != kErrorSuccess) throw HostError(path + ": cannot open: " + Why(code));
    return RegistryKey(library, key, true, path);
}

RegistryKey RegistryKey::Create(const PluginLibrary& library, const std::string& path) {
    const RegistryApi& api = Api(library);
    const KeyPath where = Split(path);
    if (where.below.empty()) return RegistryKey(library, where.root, false, path);
    PolflipKey key = nullptr;
    uint32_t disposition = 0;
    const int32_t code =
        api.RegCreateKeyExA(where.root, where.below.c_str(), 0, nullptr, 0, kKeyAllAccess, nullptr, &key, &disposition);
    if (code != kErrorSuccess) throw HostError(path + ": cannot create: " + Why(code));
    return RegistryKey(library, key, true, path);
}

RegistryKey::~RegistryKey() {
    if (owned_ && key_) library_->registry.RegCloseKey(key_);
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : library_(other.library_), key_(std::exchange(other.key_, nullptr)), owned_(other.owned_),
      path_(std::move(other.path_)) {}

void RegistryKey::RequireSubkey(const std::string& subkey) const {
    PolflipKey key = nullptr;
    const int32_t code = library_->registry.RegOpenKeyExA(key_, subkey.c_str(), 0, kKeyRead, &key);
    if (code != kErrorSuccess) throw HostError(path_ + "\\" + subkey + ": cannot open: " + Why(code));
    library_->registry.RegCloseKey(key);
}

}  // namespace polflip::host
