// The keys a caller holds open, by handle value. A handle is a number of this table, never a
// pointer: a value it did not hand out, one already closed or one closed twice is looked up,
// not dereferenced, and answers as an invalid handle. Numbers are never handed out twice, so a
// stale handle stays invalid after later opens.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "registry_results.h"
#include "registry_store.h"

struct HKEY__;

namespace polflip::registry {

using Handle = HKEY__*;

// What an open key stands for: the store it was opened in, its full path and the rights the
// caller asked for.
struct OpenedKey {
    std::shared_ptr<Store> store;
    std::string path;
    std::uint32_t access = 0;
};

// Values no handle of the table has: null, those reserved for the predefined roots (known or
// not) and the first page.
bool IsReservedHandle(Handle key);

// Safe to use from several threads at once.
class HandleTable {
public:
    // kNotEnoughMemory once the numbers a handle can hold are used up.
    Result Add(OpenedKey key, Handle* out);
    // A copy, so that a close on another thread cannot pull it away mid-call.
    std::optional<OpenedKey> Find(Handle key) const;
    // False when `key` is not open.
    bool Remove(Handle key);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uintptr_t, OpenedKey> open_;
    std::uintptr_t next_ = 0x10000;
};

}  // namespace polflip::registry
