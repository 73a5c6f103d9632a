/*
 * Wraps the Windows library loader: a library travels as an opaque pointer holding its HMODULE,
 * from opening through entry lookup to closing.
 */
#include <windows.h>

#include "plugin_loader.h"

namespace polflip::loader {

void* OpenLibrary(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }

void* FindEntry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The code is per thread and later API calls may overwrite it, so ask right after the failure.
std::string LoadError() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace polflip::loader
