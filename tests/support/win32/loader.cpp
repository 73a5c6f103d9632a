/*
 * Wraps LoadLibraryA and GetProcAddress behind void pointers, so callers need no Windows types;
 * both give null on failure.
 */
#include <windows.h>

#include "plugin_library.h"

namespace polflip::test {

void* OpenLibrary(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* FindEntry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace polflip::test
