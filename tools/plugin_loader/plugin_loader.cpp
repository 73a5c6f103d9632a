/*
 * Looks the library's entry points up by name, one after another, and stops at the first one
 * missing.
 */
#include "plugin_loader.h"

namespace polflip::loader {

const char* ResolveEntryPoints(void* library, EntryPoints& entries) {
// The early return leaves later entries as they were.
#define POLFLIP_LOADER_RESOLVE(name)                                                    \
    entries.name = reinterpret_cast<decltype(entries.name)>(FindEntry(library, #name)); \
    if (!entries.name) return #name;
    POLFLIP_ENTRY_POINTS(POLFLIP_LOADER_RESOLVE)
#undef POLFLIP_LOADER_RESOLVE
    return nullptr;
}

}  // namespace polflip::loader
