// Loading a Polflip library as a host does: open the file by path, look every entry point up by
// name and check that none is missing. The reference host and the test programs of both builds
// load the library through this alone (dlopen natively, LoadLibraryA on Windows).
#pragma once

#include <string>

#include "polflip/polflip.h"

namespace polflip::loader {

// The thirteen entry points, one pointer each.
struct EntryPoints {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` names a member, which takes no parentheses
#define POLFLIP_LOADER_SLOT(name) decltype(&::name) name = nullptr;
    POLFLIP_ENTRY_POINTS(POLFLIP_LOADER_SLOT)
#undef POLFLIP_LOADER_SLOT
};

// The platform's loader. OpenLibrary takes a path: natively a bare name is looked for in the
// current folder, not on the library search path. Null when it cannot be loaded; LoadError
// then says why.
void* OpenLibrary(const char* path);
void* FindEntry(void* library, const char* name);
void CloseLibrary(void* library);
std::string LoadError();

// Fills `entries` from `library`; the name of the first entry point it lacks, else null.
const char* ResolveEntryPoints(void* library, EntryPoints& entries);

}  // namespace polflip::loader
