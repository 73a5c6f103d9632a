#include "plugin_library.h"

#include <cstdio>
#include <cstdlib>

namespace polflip::test {
namespace {

template <class F>
void Resolve(void* library, F& slot, const char* name) {
    slot = reinterpret_cast<F>(FindEntry(library, name));
    if (!slot) {
        std::fprintf(stderr, "entry point %s not found in %s\n", name, POLFLIP_LIBRARY_PATH);
        std::abort();
    }
}

PluginApi Load() {
    void* library = PluginHandle();
    PluginApi api{};
#define POLFLIP_RESOLVE(name) Resolve(library, api.name, #name);
    POLFLIP_ENTRY_POINTS(POLFLIP_RESOLVE)
#undef POLFLIP_RESOLVE
    return api;
}

}  // namespace

void* PluginHandle() {
    static void* const library = [] {
        void* handle = OpenLibrary(POLFLIP_LIBRARY_PATH);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s\n", POLFLIP_LIBRARY_PATH);
            std::abort();
        }
        return handle;
    }();
    return library;
}

const PluginApi& Plugin() {
    static const PluginApi api = Load();
    return api;
}

}  // namespace polflip::test
