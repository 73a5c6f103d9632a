#include <dlfcn.h>

#include <cstring>

#include "plugin_loader.h"

namespace polflip::loader {

void* OpenLibrary(const char* path) {
    // dlopen searches the library path for a bare name; a host names its plug-in's file.
    const std::string file = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindEntry(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string LoadError() {
    const char* why = dlerror();
    return why ? why : "unknown error";
}

}  // namespace polflip::loader
