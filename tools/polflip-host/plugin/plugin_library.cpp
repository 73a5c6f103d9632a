/*
 * Loads the plug-in library, fills in its entry points and manages the effect instances made
 * through them. An Instance keeps a pointer to its PluginLibrary and calls it on destruction, so
 * the library must outlive it.
 */
#include "plugin/plugin_library.h"

#include "cli/host_error.h"
#include "cli/program_folder.h"

namespace polflip::host {

namespace {

// The function type is deduced from `out`, which ends up null when the export is absent.
template <typename Function>
void FindOptional(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(loader::FindEntry(handle, name));
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    handle_ = loader::OpenLibrary(path.c_str());
    if (!handle_) throw HostError(path + ": cannot load the plug-in: " + loader::LoadError());
    if (const char* missing = loader::ResolveEntryPoints(handle_, *this)) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        loader::CloseLibrary(handle_);
        throw HostError(path + ": not a Polflip library: it does not export " + missing);
    }
    FindOptional(handle_, "RegOpenKeyExA", registry.RegOpenKeyExA);
    FindOptional(handle_, "RegCreateKeyExA", registry.RegCreateKeyExA);
    FindOptional(handle_, "RegCloseKey", registry.RegCloseKey);
}

PluginLibrary::~PluginLibrary() { loader::CloseLibrary(handle_); }

void* PluginLibrary::Find(const char* name) const { return loader::FindEntry(handle_, name); }

std::string LibraryNextToProgram() { return ProgramFolder() + "libPolflip.so"; }

Instance::~Instance() {
    // Null after a move, when the new owner does the freeing.
    if (!instance_) return;
    library_->CloseStream(instance_);
    library_->Free(instance_);
}

// Only the value 1 counts as on; any other byte reads as off.
Flags FlagsOf(const EffectInstance& instance) { return Flags{instance.flipLeft == 1, instance.flipRight == 1}; }

Instance InstanceWithFlags(const PluginLibrary& library, Flags flags) {
    EffectInstance* created = nullptr;
    if (library.Initialize(nullptr, nullptr, nullptr, &created) != 1 || !created)
        throw HostError(library.path() + ": Initialize did not create an instance");
    // Owned from here on, so it is freed however the function is left.
    Instance instance(library, created);
    instance->flipLeft = flags.left ? 1 : 0;
    instance->flipRight = flags.right ? 1 : 0;
    return instance;
}

}  // namespace polflip::host
