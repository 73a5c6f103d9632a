// The registry functions a test runs against, reached as a host reaches them: natively the
// stand-in that libPolflip.so exports, under Wine both advapi32 and our stand-in built into the
// test program, so every case shows that the two answer alike.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace polflip::test {

struct RegistryFunctions {
    const char* label;
    decltype(&::RegOpenKeyExA) OpenKeyEx;
    decltype(&::RegCreateKeyExA) CreateKeyEx;
    decltype(&::RegQueryValueExA) QueryValueEx;
    decltype(&::RegSetValueExA) SetValueEx;
    decltype(&::RegEnumValueA) EnumValue;
    decltype(&::RegDeleteKeyA) DeleteKey;
    decltype(&::RegCloseKey) CloseKey;
};

// Every registry of this platform; the first is the one the library itself uses.
const std::vector<const RegistryFunctions*>& Registries();

// Where tests keep their keys below HKEY_CURRENT_USER.
inline const char* kTestRoot = "Software\\Polflip Tests";

// A fresh subkey of kTestRoot for one test, removed with everything the test put below it.
class ScratchKey {
public:
    ScratchKey(const RegistryFunctions& reg, const std::string& name);
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& path() const { return path_; }
    // Subkeys below path() that the test creates; removed, deepest first, at the end.
    std::string Child(const std::string& relative);

private:
    const RegistryFunctions& reg_;
    std::string path_;
    std::vector<std::string> children_;
};

struct StoredValue {
    DWORD type;
    std::vector<unsigned char> data;
    bool operator==(const StoredValue&) const = default;
};
std::ostream& operator<<(std::ostream& out, const StoredValue& value);

// Every value of HKEY_CURRENT_USER\`path` as RegEnumValueA lists it, each also read back with
// RegQueryValueExA, which must agree; empty when the key cannot be opened.
std::map<std::string, StoredValue> ReadValues(const RegistryFunctions& reg, const std::string& path);

// Sets a value below HKEY_CURRENT_USER\`path`, creating the key: the first failing result.
LONG WriteValue(const RegistryFunctions& reg, const std::string& path, const char* name, DWORD type,
                const std::vector<unsigned char>& data);

// The name of the running test, for its scratch key.
std::string CurrentTestName();

}  // namespace polflip::test
