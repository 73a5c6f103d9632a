/*
 * Loads the library and resolves its entry points on first use, each step behind a function-local
 * static, so it runs once even when threads race; Plugin relies on PluginHandle, and a failure in
 * either aborts.
 */
#include "plugin_library.h"

#include <cstdio>
#include <cstdlib>

namespace polflip::test {

void* PluginHandle() {
    static void* const library = [] {
        void* handle = loader::OpenLibrary(POLFLIP_LIBRARY_PATH);
        if (!handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", POLFLIP_LIBRARY_PATH, loader::LoadError().c_str());
            std::abort();
        }
        return handle;
    }();
    return library;
}

const PluginApi& Plugin() {
    static const PluginApi api = [] {
        PluginApi entries;
        // A non-null result is the name that was not found.
        if (const char* missing = loader::ResolveEntryPoints(PluginHandle(), entries)) {
            std::fprintf(stderr, "entry point %s not found in %s\n", missing, POLFLIP_LIBRARY_PATH);
            std::abort();
        }
        return entries;
    }();
    return api;
}

}  // namespace polflip::test
