// The registry as the stand-in keeps it: keys by full path ("HKEY_CURRENT_USER\Software\X"),
// each with named values that keep their type number and bytes. Key paths and value names are
// matched without regard to ASCII case and keep the case they were created with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace polflip::registry {

struct Value {
    std::string name;  // empty for the key's default value
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;
    std::vector<Value> values;
    bool operator==(const Key&) const = default;
};

class Document {
public:
    // Keys in the order they are kept and written: a new key goes behind its parent's subtree.
    const std::vector<Key>& Keys() const { return keys_; }

    // A key exists when it is listed or when a key below it is (a file may leave out parents).
    bool Exists(std::string_view path) const;
    bool HasSubkeys(std::string_view path) const;
    const Key* Find(std::string_view path) const;

    // The key, created with every missing parent when absent. `created` tells which.
    Key& Create(std::string_view path, bool* created = nullptr);
    // Removes the key and everything below it.
    void Remove(std::string_view path);

    // Replaces the value of that name or adds it where the names' order puts it.
    static void SetValue(Key& key, Value value);
    static const Value* FindValue(const Key& key, std::string_view name);
    static void RemoveValue(Key& key, std::string_view name);

    bool operator==(const Document&) const = default;

private:
    Key* FindMutable(std::string_view path);
    std::vector<Key> keys_;
};

// Whole names, ASCII letters folded, every other byte exact.
bool SameName(std::string_view a, std::string_view b);
// `path` is `ancestor` or lies below it.
bool IsWithin(std::string_view path, std::string_view ancestor);

}  // namespace polflip::registry
