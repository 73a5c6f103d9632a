// The library's own module: the one piece of global state, kept from load to unload.
#pragma once

namespace polflip::platform {

// Our module's handle, for resource lookups: the DLL's own when the code runs inside
// Polflip.dll, the program's when it is linked into a program (the unit tests).
HMODULE ThisModule();

}  // namespace polflip::platform
