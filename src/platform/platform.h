// The platform seam. The rest of the library calls the platform by its Win32 names and
// signatures through this header alone: the win32 build gets the real functions, the native
// build our stand-ins with the same names, types and constants.
#pragma once

#ifdef _WIN32
#include "win32/win32_api.h"
#else
#include "posix/win32_types.h"
#include "posix/profile_api.h"
#include "posix/registry_api.h"
#include "posix/window_api.h"
#endif

#include "module.h"
