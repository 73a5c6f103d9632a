// Each call reads the file afresh: there is no cache to go stale when another program or
// another instance writes the same file.
#include "platform/platform.h"
#include "stores/profile/profile_file.h"
#include "profile_storage.h"

namespace profile = polflip::profile;

namespace {

// `call` on the files as they are on disk; an exception ends in `failed()`, never crosses the
// exported function.
template <typename Call, typename Failed>
auto OnFiles(Call call, Failed failed) noexcept -> decltype(failed()) {
    try {
        profile::PosixFileStorage files;
        return call(files);
    } catch (...) {
        return failed();
    }
}

BOOL False() { return FALSE; }

}  // namespace

extern "C" {

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR fileName) {
    return OnFiles([&](auto& files) { return profile::GetInt(files, section, key, fallback, fileName); },
                   [&] { return static_cast<UINT>(fallback); });
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                                      LPCSTR fileName) {
    return OnFiles(
        [&](auto& files) { return profile::GetString(files, section, key, fallback, buffer, size, fileName); },
        [&]() -> DWORD {
            if (buffer && size) buffer[0] = '\0';
            return 0;
        });
}

BOOL WINAPI GetPrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName) {
    return OnFiles(
        [&](auto& files) { return profile::GetStruct(files, section, key, block, size, fileName) ? TRUE : FALSE; },
        False);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    return OnFiles(
        [&](auto& files) { return profile::WriteString(files, section, key, value, fileName) ? TRUE : FALSE; }, False);
}

BOOL WINAPI WritePrivateProfileStructA(LPCSTR section, LPCSTR key, LPVOID block, UINT size, LPCSTR fileName) {
    return OnFiles(
        [&](auto& files) { return profile::WriteStruct(files, section, key, block, size, fileName) ? TRUE : FALSE; },
        False);
}

}  // extern "C"
