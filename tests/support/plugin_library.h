// The library as a host sees it: loaded by path at run time, entry points found by name.
#pragma once

#include "polflip/polflip.h"

namespace polflip::test {

struct PluginApi {
#define POLFLIP_SLOT(name) decltype(&::name) name;
    POLFLIP_ENTRY_POINTS(POLFLIP_SLOT)
#undef POLFLIP_SLOT
};

// Loads the library once per process (POLFLIP_LIBRARY_PATH) and resolves every entry point;
// aborts the test program when one is missing.
const PluginApi& Plugin();

// The platform's loader, for the few tests that look up names themselves.
void* OpenLibrary(const char* path);
void* FindEntry(void* library, const char* name);
void* PluginHandle();

}  // namespace polflip::test
