#include "plugin/plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

template <typename Function>
void Resolve(void* handle, const std::string& path, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    if (!out) throw HostError(path + ": not a Polflip library: it does not export " + name);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // dlopen searches the library path for a bare name; a host names its plug-in's file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw HostError(path + ": cannot load the plug-in: " + (why ? why : "unknown error"));
    }
    try {
#define POLFLIP_RESOLVE(name) Resolve(handle_, path, #name, name);
        POLFLIP_ENTRY_POINTS(POLFLIP_RESOLVE)
#undef POLFLIP_RESOLVE
    } catch (...) {
        dlclose(handle_);
        throw;
    }
    registry.RegOpenKeyExA = reinterpret_cast<RegistryApi::OpenKey>(Find("RegOpenKeyExA"));
    registry.RegCreateKeyExA = reinterpret_cast<RegistryApi::CreateKey>(Find("RegCreateKeyExA"));
    registry.RegCloseKey = reinterpret_cast<RegistryApi::CloseKey>(Find("RegCloseKey"));
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

void* PluginLibrary::Find(const char* name) const { return dlsym(handle_, name); }

std::string LibraryNextToProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("./polflip-host");
    return self.substr(0, self.rfind('/') + 1) + "libPolflip.so";
}

Instance::~Instance() {
    if (!instance_) return;
    library_->CloseStream(instance_);
    library_->Free(instance_);
}

Flags FlagsOf(const EffectInstance& instance) { return Flags{instance.flipLeft == 1, instance.flipRight == 1}; }

Instance InstanceWithFlags(const PluginLibrary& library, Flags flags) {
    EffectInstance* created = nullptr;
    if (library.Initialize(nullptr, nullptr, nullptr, &created) != 1 || !created)
        throw HostError(library.path() + ": Initialize did not create an instance");
    Instance instance(library, created);
    instance->flipLeft = flags.left ? 1 : 0;
    instance->flipRight = flags.right ? 1 : 0;
    return instance;
}

}  // namespace polflip::host
