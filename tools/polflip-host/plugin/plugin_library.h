// libPolflip.so as a host sees it: loaded by path, entry points looked up by name. Nothing else
// of the library is reached.
#pragma once

#include <cstdint>
#include <string>

#include "plugin_loader.h"
#include "polflip/native.h"

namespace polflip::host {

// The registry stand-in that the native library exports under the Win32 names.
struct RegistryApi {
    decltype(&::RegOpenKeyExA) RegOpenKeyExA = nullptr;
    decltype(&::RegCreateKeyExA) RegCreateKeyExA = nullptr;
    decltype(&::RegCloseKey) RegCloseKey = nullptr;
    bool available() const { return RegOpenKeyExA && RegCreateKeyExA && RegCloseKey; }
};

// The entry points are members: library.Initialize(...).
class PluginLibrary : public loader::EntryPoints {
public:
    // Loads the library at `path`; throws HostError naming the file when it cannot be loaded or
    // lacks an entry point.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    void* handle() const { return handle_; }
    // An optional export, or null.
    void* Find(const char* name) const;

    RegistryApi registry;

private:
    std::string path_;
    void* handle_ = nullptr;
};

// libPolflip.so in the folder of the running program.
std::string LibraryNextToProgram();

// An effect instance owned by the host: freed (stream closed first) when it goes.
class Instance {
public:
    Instance(const PluginLibrary& library, EffectInstance* instance) : library_(&library), instance_(instance) {}
    ~Instance();
    Instance(Instance&& other) noexcept : library_(other.library_), instance_(other.instance_) {
        other.instance_ = nullptr;
    }
    Instance& operator=(Instance&&) = delete;

    EffectInstance* get() const { return instance_; }
    EffectInstance* operator->() const { return instance_; }
    const PluginLibrary& library() const { return *library_; }

private:
    const PluginLibrary* library_;
    EffectInstance* instance_;
};

// Both flags as the instance holds them.
struct Flags {
    bool left = false;
    bool right = false;
};
Flags FlagsOf(const EffectInstance& instance);

// A new instance with both flags clear, then set as the settings panel sets them: the two flag
// bytes written in place.
Instance InstanceWithFlags(const PluginLibrary& library, Flags flags);

}  // namespace polflip::host
