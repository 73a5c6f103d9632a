/*
 * Wraps dlopen and dlsym; RTLD_NOW makes unresolved symbols fail at load, not mid-test.
 */
#include <dlfcn.h>

#include "plugin_library.h"

namespace polflip::test {

void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* FindEntry(void* library, const char* name) { return dlsym(library, name); }

}  // namespace polflip::test
