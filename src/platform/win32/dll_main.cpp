// Entry of Polflip.dll: keeps the module handle for resource lookups; nothing else runs on load.
#include "platform/platform.h"

namespace polflip::platform {
void KeepModule(HMODULE module);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        polflip::platform::KeepModule(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
