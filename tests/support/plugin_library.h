// The library as a host sees it: loaded by path at run time, entry points found by name.
#pragma once

#include "plugin_loader.h"

namespace polflip::test {

using PluginApi = loader::EntryPoints;
using loader::FindEntry;

// Loads the library once per process (POLFLIP_LIBRARY_PATH) and resolves every entry point;
// aborts the test program when one is missing.
const PluginApi& Plugin();

// The loaded library, for the few tests that look up names themselves.
void* PluginHandle();

}  // namespace polflip::test
