// Stand-in declarations with the Win32 names; filled in by the subsystem that needs them.
#pragma once

#include "win32_types.h"
