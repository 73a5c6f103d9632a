/*
 * Runs registry work through a table of function pointers, so the same helpers serve whichever
 * implementation the caller passes in. A ScratchKey deletes its key when built, Child notes each
 * level a test is about to create, and the destructor deletes those levels in reverse. WriteValue
 * and ReadValues take a path and close the handle they open, so no handle passes between calls.
 */
#include "registry_functions.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace polflip::test {

ScratchKey::ScratchKey(const RegistryFunctions& reg, const std::string& name)
    : reg_(reg), path_(std::string(kTestRoot) + "\\" + name) {
    // The result is ignored, as the key is normally absent. Nothing is created here; the first
    // WriteValue does that.
    reg_.DeleteKey(HKEY_CURRENT_USER, path_.c_str());
}

ScratchKey::~ScratchKey() {
    // Reversed because RegDeleteKeyA refuses a key that still has subkeys. Child("a\\b") then
    // Child("a\\c") records a, a\b, a, a\c: the first try at a fails while a\b exists, the second
    // succeeds.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) reg_.DeleteKey(HKEY_CURRENT_USER, it->c_str());
    // kTestRoot itself stays: removing it races with other test programs creating their keys
    // below it, which Wine's RegCreateKeyExA then fails with ERROR_KEY_DELETED.
    reg_.DeleteKey(HKEY_CURRENT_USER, path_.c_str());
}

std::string ScratchKey::Child(const std::string& relative) {
    std::string full = path_;
    std::size_t start = 0;
    // Every level, so that each is removed on the way out.
    for (;;) {
        const std::size_t slash = relative.find('\\', start);
        // Takes the prefix from the start, not one component: "x\\y" gives path_\x, then
        // path_\x\y.
        full = path_ + "\\" + relative.substr(0, slash);
        children_.push_back(full);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return full;
}

std::ostream& operator<<(std::ostream& out, const StoredValue& value) {
    out << "type " << value.type << ", bytes";
    char hex[4];
    for (unsigned char b : value.data) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        out << hex;
    }
    return out;
}

std::map<std::string, StoredValue> ReadValues(const RegistryFunctions& reg, const std::string& path) {
    std::map<std::string, StoredValue> values;
    HKEY key = nullptr;
    if (reg.OpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
        char name[256];
        std::vector<unsigned char> buffer(65536);
        unsigned char* data = buffer.data();
        // Sizes are in-out, so each round must restore the full capacities.
        DWORD nameSize = sizeof name, type = 0, size = static_cast<DWORD>(buffer.size());
        const LONG result = reg.EnumValue(key, index, name, &nameSize, nullptr, &type, data, &size);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            break;
        }
        // Copied out now, since the query below reuses the buffer.
        StoredValue value{type, std::vector<unsigned char>(data, data + size)};
        DWORD queriedType = 0, queriedSize = static_cast<DWORD>(buffer.size());
        EXPECT_EQ(reg.QueryValueEx(key, name, nullptr, &queriedType, data, &queriedSize), ERROR_SUCCESS) << name;
        EXPECT_EQ((StoredValue{queriedType, std::vector<unsigned char>(data, data + queriedSize)}), value) << name;
        values[name] = value;
    }
    reg.CloseKey(key);
    return values;
}

LONG WriteValue(const RegistryFunctions& reg, const std::string& path, const char* name, DWORD type,
                const std::vector<unsigned char>& data) {
    HKEY key = nullptr;
    LONG result = reg.CreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = reg.SetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    reg.CloseKey(key);
    return result;
}

std::string CurrentTestName() {
    // Null outside a running test, so call this only from within one.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '.';
    }
    return name;
}

}  // namespace polflip::test
