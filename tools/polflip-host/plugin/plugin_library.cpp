/*
 * Loads the plug-in library, resolves its entry points into the PluginLibrary object and wraps the
 * effect instances it creates. An Instance calls back through its library when destroyed, so the
 * PluginLibrary must outlive every Instance made from it.
 */
#include "plugin/plugin_library.h"

#include <unistd.h>

#include "cli/host_error.h"

namespace polflip::host {

namespace {

// A name that is not found should leave a null pointer, which RegistryApi::available tests for.
template <typename Function>
void FindOptional(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(loader::FindEntry(handle, name));
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    handle_ = loader::OpenLibrary(path.c_str());
    if (!handle_) throw HostError(path + ": cannot load the plug-in: " + loader::LoadError());
    if (const char* missing = loader::ResolveEntryPoints(handle_, *this)) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        loader::CloseLibrary(handle_);
        throw HostError(path + ": not a Polflip library: it does not export " + missing);
    }
    FindOptional(handle_, "RegOpenKeyExA", registry.RegOpenKeyExA);
    FindOptional(handle_, "RegCreateKeyExA", registry.RegCreateKeyExA);
    FindOptional(handle_, "RegCloseKey", registry.RegCloseKey);
}

PluginLibrary::~PluginLibrary() { loader::CloseLibrary(handle_); }

void* PluginLibrary::Find(const char* name) const { return loader::FindEntry(handle_, name); }

std::string LibraryNextToProgram() {
    char path[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("./polflip-host");
    // Keeps everything up to the last slash; the fallback name gives "./libPolflip.so".
    return self.substr(0, self.rfind('/') + 1) + "libPolflip.so";
}

Instance::~Instance() {
    // A moved-from Instance holds null and has nothing to free.
    if (!instance_) return;
    library_->CloseStream(instance_);
    library_->Free(instance_);
}

// Only the value 1 counts as set; any other byte reads as false.
Flags FlagsOf(const EffectInstance& instance) { return Flags{instance.flipLeft == 1, instance.flipRight == 1}; }

Instance InstanceWithFlags(const PluginLibrary& library, Flags flags) {
    EffectInstance* created = nullptr;
    if (library.Initialize(nullptr, nullptr, nullptr, &created) != 1 || !created)
        throw HostError(library.path() + ": Initialize did not create an instance");
    // Takes ownership at once, so the instance is freed on every later way out.
    Instance instance(library, created);
    instance->flipLeft = flags.left ? 1 : 0;
    instance->flipRight = flags.right ? 1 : 0;
    return instance;
}

}  // namespace polflip::host
