// The exported registry stand-in: each call reads the store file that the environment names
// at that moment; no state is kept between calls but the table of keys the callers hold open.
#include <new>

#include "platform/platform.h"
#include "platform/posix/registry_file_store.h"
#include "stores/registry/registry_calls.h"

namespace {

using namespace polflip;

static_assert(ERROR_MORE_DATA == registry::kMoreData && ERROR_KEY_DELETED == registry::kKeyDeleted);
static_assert(KEY_READ == registry::kRead && KEY_WRITE == registry::kWrite);

// One for the library, as the open handles are; it goes, and with it the keys still open,
// when the library is unloaded.
registry::Calls& StandIn() {
    static registry::Calls calls([]() -> std::shared_ptr<registry::Store> {
        std::string path = platform::RegistryFilePath();
        if (path.empty()) return nullptr;
        return std::make_shared<platform::RegistryFile>(std::move(path));
    });
    return calls;
}

// No C++ exception reaches the caller: running out of memory is a result like any other.
template <class Body>
LONG Guarded(Body&& body) noexcept {
    try {
        return body(StandIn());
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    return Guarded(
        [&](registry::Calls& calls) { return calls.OpenKey(hKey, lpSubKey, ulOptions, samDesired, phkResult); });
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return Guarded([&](registry::Calls& calls) {
        return calls.CreateKey(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired, lpSecurityAttributes,
                               phkResult, lpdwDisposition);
    });
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return Guarded([&](registry::Calls& calls) {
        return calls.QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
    });
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    return Guarded(
        [&](registry::Calls& calls) { return calls.SetValue(hKey, lpValueName, Reserved, dwType, lpData, cbData); });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&](registry::Calls& calls) {
        return calls.EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
    });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return Guarded([&](registry::Calls& calls) { return calls.DeleteKey(hKey, lpSubKey); });
}

LONG RegCloseKey(HKEY hKey) {
    return Guarded([&](registry::Calls& calls) { return calls.CloseKey(hKey); });
}

}  // extern "C"
