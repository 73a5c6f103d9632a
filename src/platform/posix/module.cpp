#include "platform/platform.h"

namespace polflip::platform {

// The stand-ins have one module with resources: this library's. Its handle is a fixed token.
HMODULE ThisModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(1)); }

}  // namespace polflip::platform
