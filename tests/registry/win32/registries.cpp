// Under Wine: the real advapi32 functions, and our stand-in built into this program over a
// store of its own, behind the same Win32 signatures.
#include <memory>

#include "stores/registry/registry_calls.h"
#include "stores/registry/registry_text_store.h"
#include "registry_functions.h"

namespace polflip::test {
namespace {

registry::Calls& StandIn() {
    static auto store = std::make_shared<registry::TextStore>();
    static registry::Calls calls([] { return store; });
    return calls;
}

// DWORD is unsigned long here and uint32_t in the model: same width, different type, so each
// in-out count travels through a local of the model's type.
class Count {
public:
    explicit Count(DWORD* p) : p_(p), v_(p ? static_cast<std::uint32_t>(*p) : 0) {}
    ~Count() {
        if (p_) *p_ = v_;
    }
    std::uint32_t* get() { return p_ ? &v_ : nullptr; }

private:
    DWORD* p_;
    std::uint32_t v_;
};

LONG WINAPI OpenKeyEx(HKEY key, LPCSTR sub, DWORD options, REGSAM access, PHKEY result) {
    return StandIn().OpenKey(key, sub, options, access, result);
}
LONG WINAPI CreateKeyEx(HKEY key, LPCSTR sub, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    Count d(disposition);
    return StandIn().CreateKey(key, sub, reserved, cls, options, access, security, result, d.get());
}
LONG WINAPI QueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    Count r(reserved), t(type), s(size);
    return StandIn().QueryValue(key, name, r.get(), t.get(), data, s.get());
}
LONG WINAPI SetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    return StandIn().SetValue(key, name, reserved, type, data, size);
}
LONG WINAPI EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
    Count n(nameSize), r(reserved), t(type), s(size);
    return StandIn().EnumValue(key, index, name, n.get(), r.get(), t.get(), data, s.get());
}
LONG WINAPI DeleteKey(HKEY key, LPCSTR sub) { return StandIn().DeleteKey(key, sub); }
LONG WINAPI CloseKey(HKEY key) { return StandIn().CloseKey(key); }

}  // namespace

const std::vector<const RegistryFunctions*>& Registries() {
    static const RegistryFunctions advapi32{"Advapi32",      &RegOpenKeyExA, &RegCreateKeyExA, &RegQueryValueExA,
                                            &RegSetValueExA, &RegEnumValueA, &RegDeleteKeyA,   &RegCloseKey};
    static const RegistryFunctions standIn{"StandIn",   &OpenKeyEx, &CreateKeyEx, &QueryValueEx,
                                           &SetValueEx, &EnumValue, &DeleteKey,   &CloseKey};
    static const std::vector<const RegistryFunctions*> all{&advapi32, &standIn};
    return all;
}

}  // namespace polflip::test
