// The registry as the stand-in keeps it: keys by full path ("HKEY_CURRENT_USER\Software\X"),
// each with named values that keep their type number and bytes. Key paths and value names are
// matched without regard to ASCII case and keep the case they were created with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    std::vector<Value> values;  // in the order of their folded names
    bool operator==(const Key&) const = default;
};

// How deep and how long key paths may be, as the platform allows them: a path holds a root and
// at most kMaxKeyDepth names below it, each of 1 to kMaxKeyNameLength characters.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameLength = 255;
bool IsValidKeyPath(std::string_view path);

// A tree of keys, found by name at each level, so that a lookup costs the length of its path
// and not the number of keys. Nothing in it recurses: any depth is walked in loops.
class Document {
public:
    Document();
    ~Document();
    Document(const Document& other);
    Document& operator=(const Document& other);
    Document(Document&& other);
    Document& operator=(Document&& other) noexcept;

    // Keys in the order they are kept and written: a key before the keys below it, a new key
    // behind its parent's subtree.
    std::vector<const Key*> Keys() const;

    // A key exists when it is listed or when a key below it is (a file may leave out roots).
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

    bool operator==(const Document& other) const;

private:
    struct Node;
    Node* Walk(std::string_view path) const;
    Node* NewNode(Node* parent, std::string path, std::string folded, bool listed);

    // Every node, owned here and not by its parent, so that freeing a deep tree recurses
    // nowhere. Removed nodes stay until the document goes.
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* top_;  // above the roots
};

// Whole names, ASCII letters folded, every other byte exact.
bool SameName(std::string_view a, std::string_view b);

}  // namespace polflip::registry
