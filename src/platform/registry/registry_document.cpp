/*
 * Keeps the registry as one flat list of keys with full paths; the tree exists only in the
 * backslashes of those paths. IsWithin decides what lies below what, and Exists, HasSubkeys,
 * Create and Remove all rest on it. Create places new keys so that subtrees stay contiguous, and
 * SetValue keeps each key's values in name order. Lookups are linear and ignore ASCII case.
 */
#include "registry_document.h"

#include <algorithm>

namespace polflip::registry {
namespace {

// Folded to lower case, which also gives the order the platform enumerates values in.
constexpr char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
bool NameLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
    });
}

// "A\B\C" gives "A\B"; a root such as "A" gives an empty view, which Create takes as having no
// parent.
std::string_view Parent(std::string_view path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return Fold(x) == Fold(y);
    });
}

bool IsWithin(std::string_view path, std::string_view ancestor) {
    if (path.size() < ancestor.size() || !SameName(path.substr(0, ancestor.size()), ancestor)) return false;
    // The prefix must end at a separator: "A\BC" starts with "A\B" but does not lie within it.
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

bool Document::Exists(std::string_view path) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const Key& key) { return IsWithin(key.path, path); });
}

bool Document::HasSubkeys(std::string_view path) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const Key& key) {
        return key.path.size() > path.size() && IsWithin(key.path, path);
    });
}

const Key* Document::Find(std::string_view path) const {
    for (const Key& key : keys_) {
        if (SameName(key.path, path)) return &key;
    }
    return nullptr;
}

Key* Document::FindMutable(std::string_view path) { return const_cast<Key*>(Find(path)); }

Key& Document::Create(std::string_view path, bool* created) {
    if (created) *created = false;
    if (Key* key = FindMutable(path)) return *key;
    // Asked before inserting: a key that existed only through a listed subkey is now listed, but
    // does not count as created.
    if (created) *created = !Exists(path);
    const std::string_view parent = Parent(path);
    std::size_t at = keys_.size();
    if (!parent.empty()) {
        // Roots are always there; they are listed only once they hold values of their own.
        if (!Parent(parent).empty()) Create(parent);
        // Behind the last key of the parent's subtree, so that a subtree stays together.
        for (std::size_t i = keys_.size(); i-- > 0;) {
            if (IsWithin(keys_[i].path, parent)) {
                at = i + 1;
                break;
            }
        }
    }
    // The reference, like any pointer from Find, holds only until the next key is inserted or
    // removed.
    return *keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), Key{std::string(path), {}});
}

void Document::Remove(std::string_view path) {
    const std::string doomed(path);  // `path` may point into a key that goes
    std::erase_if(keys_, [&](const Key& key) { return IsWithin(key.path, doomed); });
}

void Document::SetValue(Key& key, Value value) {
    for (Value& existing : key.values) {
        if (SameName(existing.name, value.name)) {
            existing.type = value.type;
            existing.data = std::move(value.data);
            return;
        }
    }
    // Inserts before the first greater name, so values added here stay sorted.
    auto at = std::find_if(key.values.begin(), key.values.end(),
                           [&](const Value& existing) { return NameLess(value.name, existing.name); });
    key.values.insert(at, std::move(value));
}

const Value* Document::FindValue(const Key& key, std::string_view name) {
    for (const Value& value : key.values) {
        if (SameName(value.name, name)) return &value;
    }
    return nullptr;
}

void Document::RemoveValue(Key& key, std::string_view name) {
    std::erase_if(key.values, [&](const Value& value) { return SameName(value.name, name); });
}

}  // namespace polflip::registry
