// Polflip.dll carries its own static C++ runtime, whose allocations all end in the C runtime
// DLL's malloc and free. Redirecting those two imports of the DLL sees every allocation it
// makes, as a debugging host would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation_fault_hooks.h"
#include "plugin_library.h"

namespace {

using MallocFn = void*(__cdecl*)(size_t);
using FreeFn = void(__cdecl*)(void*);

MallocFn g_malloc = nullptr;
FreeFn g_free = nullptr;

void* __cdecl CountingMalloc(size_t size) { return polflip::test::CountAllocation() ? g_malloc(size) : nullptr; }

void __cdecl CountingFree(void* block) {
    if (block) polflip::test::CountRelease();
    g_free(block);
}

// The import address table slot of `name` in `module`, or null.
void** ImportSlot(HMODULE module, const char* name) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

void Redirect(void** slot, void* target) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = target;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

namespace polflip::test {

void InstallAllocationHooks() {
    if (g_malloc) return;
    auto module = static_cast<HMODULE>(polflip::test::PluginHandle());
    void** mallocSlot = ImportSlot(module, "malloc");
    void** freeSlot = ImportSlot(module, "free");
    if (!mallocSlot || !freeSlot) {
        std::fprintf(stderr, "Polflip.dll imports no malloc/free to count\n");
        std::abort();
    }
    g_malloc = reinterpret_cast<MallocFn>(*mallocSlot);
    g_free = reinterpret_cast<FreeFn>(*freeSlot);
    Redirect(mallocSlot, reinterpret_cast<void*>(&CountingMalloc));
    Redirect(freeSlot, reinterpret_cast<void*>(&CountingFree));
}

}  // namespace polflip::test
