// Resources of our own module: the table that the build compiles from the library's .rc file.
// Only our module has resources; any other module handle, the program's (null) included, finds
// none, as a program without that resource would.
#include "platform/platform.h"
#include "polflip_module_resources.h"

namespace {

using polflip::resources::Resource;

const Resource* AsResource(HRSRC resource) { return reinterpret_cast<const Resource*>(resource); }

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (module == nullptr || module != polflip::platform::ThisModule()) return nullptr;
    if (!IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) return nullptr;
    const auto nameId = static_cast<WORD>(reinterpret_cast<UINT_PTR>(name));
    const auto typeId = static_cast<WORD>(reinterpret_cast<UINT_PTR>(type));
    for (const Resource& resource : polflip::resources::kModuleResources) {
        if (resource.type == typeId && resource.name == nameId) {
            return reinterpret_cast<HRSRC>(const_cast<Resource*>(&resource));
        }
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource ? const_cast<unsigned char*>(AsResource(resource)->bytes) : nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? static_cast<DWORD>(AsResource(resource)->size) : 0; }
