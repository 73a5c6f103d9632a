// The profile-file functions under their Win32 names, for the native build: the same
// arguments, results and file form (see profile_file.h), on POSIX files.
#pragma once

#include "win32_types.h"

extern "C" {
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR fileName);
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                                      LPCSTR fileName);
BOOL WINAPI GetPrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName);
BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
BOOL WINAPI WritePrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName);
}
