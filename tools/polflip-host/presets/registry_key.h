// A key of the registry stand-in that libPolflip.so exports under the Win32 names, named by a
// path that starts with its root ("HKEY_CURRENT_USER\Software\Polflip", or HKCU\...).
#pragma once

#include <string>

#include "plugin/plugin_library.h"

namespace polflip::host {

// The file the native stand-in keeps its keys in, found as the stand-in finds it
// (POLFLIP_REGISTRY, else polflip/registry.reg under $XDG_CONFIG_HOME or ~/.config).
std::string RegistryStoreFile();

class RegistryKey {
public:
    // Opens an existing key for reading; throws HostError when the key is not there.
    static RegistryKey Open(const PluginLibrary& library, const std::string& path);
    // Opens the key for writing, creating it and its parents as needed.
    static RegistryKey Create(const PluginLibrary& library, const std::string& path);
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&&) = delete;

    PolflipKey get() const { return key_; }
    // Throws HostError unless `subkey` exists below this key.
    void RequireSubkey(const std::string& subkey) const;

private:
    RegistryKey(const PluginLibrary& library, PolflipKey key, bool owned, std::string path)
        : library_(&library), key_(key), owned_(owned), path_(std::move(path)) {}
    const PluginLibrary* library_;
    PolflipKey key_;
    bool owned_;  // predefined roots are not closed
    std::string path_;
};

}  // namespace polflip::host
