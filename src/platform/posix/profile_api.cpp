// Each call reads the file afresh: there is no cache to go stale when another program or
// another instance writes the same file.
#include "platform/platform.h"
#include "stores/profile/profile_file.h"
#include "profile_storage.h"

namespace profile = polflip::profile;

extern "C" {

// Answers the C-linkage profile calls by handing each one to its counterpart in the profile
// namespace, with a PosixFileStorage made for that call alone. The bool results become TRUE or
// FALSE. Each body sits in a catch-all, so an exception ends as the function's failure value and
// does not cross the C boundary.
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR fileName) {
    try {
        profile::PosixFileStorage files;
        return profile::GetInt(files, section, key, fallback, fileName);
    } catch (...) {
        // A negative fallback wraps in the unsigned result: -1 comes back as 4294967295.
        return static_cast<UINT>(fallback);
    }
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                                      LPCSTR fileName) {
    try {
        profile::PosixFileStorage files;
        return profile::GetString(files, section, key, fallback, buffer, size, fileName);
    } catch (...) {
        // After an exception the caller gets an empty string, not the fallback; a zero size leaves
        // no room even for the terminator, so nothing is written.
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
}

BOOL WINAPI GetPrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName) {
    try {
        profile::PosixFileStorage files;
        return profile::GetStruct(files, section, key, block, size, fileName) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    try {
        profile::PosixFileStorage files;
        return profile::WriteString(files, section, key, value, fileName) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL WINAPI WritePrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName) {
    try {
        profile::PosixFileStorage files;
        return profile::WriteStruct(files, section, key, block, size, fileName) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

}  // extern "C"
