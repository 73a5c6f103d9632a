/*
 * Stores the module handle that resource lookups use, with the program's as fallback.
 */
#include "platform/platform.h"

namespace polflip::platform {
namespace {
HMODULE g_module = nullptr;
}  // namespace

void KeepModule(HMODULE module) { g_module = module; }

HMODULE ThisModule() { return g_module ? g_module : GetModuleHandleA(nullptr); }

}  // namespace polflip::platform
