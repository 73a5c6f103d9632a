#include "registry_calls.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "registry_text.h"

namespace polflip::registry {
namespace {

// What a handle stands for.
struct Target {
    std::shared_ptr<Store> store;
    std::string path;
    std::uint32_t access = 0;
    bool predefined = false;
};

// The low 32 bits of a handle that may be a predefined value; 64-bit callers may pass them
// sign-extended. Nothing for a handle that cannot be one.
std::optional<std::uint32_t> PredefinedBits(Handle key) {
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    const auto low = static_cast<std::uint32_t>(bits);
    if constexpr (sizeof bits > 4) {
        const std::uintptr_t high = bits >> 16 >> 16;
        if (high != 0 && high != 0xFFFFFFFFu) return std::nullopt;
    }
    if (!(low & 0x80000000u)) return std::nullopt;
    return low;
}

// The roots the stand-in keeps, each a tree of its own in the store.
const char* PredefinedPath(Handle key) {
    switch (PredefinedBits(key).value_or(0)) {
        case kClassesRoot: return "HKEY_CLASSES_ROOT";
        case kCurrentUser: return "HKEY_CURRENT_USER";
        case kLocalMachine: return "HKEY_LOCAL_MACHINE";
        case kUsers: return "HKEY_USERS";
        default: return nullptr;
    }
}

// Null and the other reserved values are never in the table, so its lookup refuses them.
Result Resolve(const StoreSource& source, const HandleTable& handles, Handle key, Target& out) {
    if (const char* root = PredefinedPath(key)) {
        out = Target{source(), root, kAllAccess, true};
        return out.store ? kSuccess : kRegistryIoFailed;
    }
    std::optional<OpenedKey> opened = handles.Find(key);
    if (!opened) return kInvalidHandle;
    out = Target{std::move(opened->store), std::move(opened->path), opened->access, false};
    return kSuccess;
}

// The generic rights stand for the key rights they include.
std::uint32_t MapAccess(std::uint32_t access) {
    if (access & kGenericRead) access |= kRead;
    if (access & kGenericWrite) access |= kWrite;
    if (access & (kGenericAll | kMaximumAllowed)) access |= kAllAccess;
    return access;
}

// `base` followed by the components of `subKey`; empty components are skipped, a leading
// backslash is refused as the platform does, and so is a path deeper or longer than it allows.
Result Join(const std::string& base, const char* subKey, std::string& out) {
    out = base;
    if (!subKey) return kSuccess;
    std::string_view rest(subKey);
    if (!rest.empty() && rest.front() == '\\') return kBadPathname;
    if (!IsWritableName(rest)) return kInvalidParameter;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) out.append("\\").append(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return IsValidKeyPath(out) ? kSuccess : kInvalidParameter;
}

// The parent of an open or a create and the path of the key it names below it. A null key is
// refused before the caller's handle is touched; any other failure clears it.
Result ResolveBelow(const StoreSource& source, const HandleTable& handles, Handle key, const char* subKey,
                    Handle* result, Target& parent, std::string& path) {
    if (!key) return kInvalidHandle;
    *result = nullptr;
    if (Result r = Resolve(source, handles, key, parent)) return r;
    return Join(parent.path, subKey, path);
}

bool IsStringType(std::uint32_t type) {
    return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString;
}

}  // namespace

Result Calls::OpenKey(Handle key, const char* subKey, std::uint32_t, std::uint32_t access, Handle* result) {
    if (!result) return kInvalidParameter;
    Target parent;
    std::string path;
    if (Result r = ResolveBelow(source_, handles_, key, subKey, result, parent, path)) return r;
    if (parent.predefined && path == parent.path) {
        *result = key;
        return kSuccess;
    }
    Document document;
    if (Result r = parent.store->Read(document)) return r;
    if (!parent.predefined && !document.Exists(parent.path)) return kKeyDeleted;
    if (!document.Exists(path)) return kFileNotFound;
    return handles_.Add(OpenedKey{parent.store, std::move(path), MapAccess(access)}, result);
}

Result Calls::CreateKey(Handle key, const char* subKey, std::uint32_t reserved, const char*, std::uint32_t,
                        std::uint32_t access, const void*, Handle* result, std::uint32_t* disposition) {
    if (!result || reserved != 0) return kInvalidParameter;
    Target parent;
    std::string path;
    if (Result r = ResolveBelow(source_, handles_, key, subKey, result, parent, path)) return r;
    if (parent.predefined && path == parent.path) {
        if (disposition) *disposition = kOpenedExistingKey;
        *result = key;
        return kSuccess;
    }
    bool created = false;
    Document document;
    if (Result r = parent.store->Read(document)) return r;
    if (!document.Exists(path)) {
        const Result r = parent.store->Modify([&](Document& current) {
            if (!parent.predefined && !current.Exists(parent.path)) return kKeyDeleted;
            current.Create(path, &created);
            return kSuccess;
        });
        if (r) return r;
    }
    if (disposition) *disposition = created ? kCreatedNewKey : kOpenedExistingKey;
    return handles_.Add(OpenedKey{parent.store, std::move(path), MapAccess(access)}, result);
}

Result Calls::QueryValue(Handle key, const char* name, std::uint32_t* reserved, std::uint32_t* type,
                         unsigned char* data, std::uint32_t* size) {
    Target target;
    if (Result r = Resolve(source_, handles_, key, target)) return r;
    if (reserved || (data && !size)) return kInvalidParameter;
    if (!(target.access & kQueryValue)) return kAccessDenied;
    Document document;
    if (Result r = target.store->Read(document)) return r;
    if (!target.predefined && !document.Exists(target.path)) return kKeyDeleted;
    const Key* found = document.Find(target.path);
    const Value* value = found ? Document::FindValue(*found, name ? name : "") : nullptr;
    if (!value) {
        if (type) *type = kTypeNone;
        if (!data && size) *size = 0;
        return kFileNotFound;
    }
    if (type) *type = value->type;
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    if (data) {
        // Too small a buffer gets nothing: the caller learns the size and its bytes stay.
        if (*size < needed) {
            *size = needed;
            return kMoreData;
        }
        if (needed) std::memcpy(data, value->data.data(), needed);
    }
    if (size) *size = needed;
    return kSuccess;
}

Result Calls::SetValue(Handle key, const char* name, std::uint32_t, std::uint32_t type, const unsigned char* data,
                       std::uint32_t size) {
    Target target;
    if (Result r = Resolve(source_, handles_, key, target)) return r;
    if (!(target.access & kSetValue)) return kAccessDenied;
    if (!data && size) return kNoAccess;
    if (name && !IsWritableName(name)) return kInvalidParameter;
    Value value{name ? name : "", type, {}};
    if (size) value.data.assign(data, data + size);
    // The narrow functions keep string data terminated.
    if (IsStringType(type) && !value.data.empty() && value.data.back() != 0) value.data.push_back(0);
    return target.store->Modify([&](Document& current) {
        if (!target.predefined && !current.Exists(target.path)) return kKeyDeleted;
        Document::SetValue(current.Create(target.path), std::move(value));
        return kSuccess;
    });
}

Result Calls::EnumValue(Handle key, std::uint32_t index, char* name, std::uint32_t* nameSize, std::uint32_t* reserved,
                        std::uint32_t* type, unsigned char* data, std::uint32_t* size) {
    Target target;
    if (Result r = Resolve(source_, handles_, key, target)) return r;
    if (!name || !nameSize || reserved || (data && !size)) return kInvalidParameter;
    if (!(target.access & kQueryValue)) return kAccessDenied;
    Document document;
    if (Result r = target.store->Read(document)) return r;
    if (!target.predefined && !document.Exists(target.path)) return kKeyDeleted;
    const Key* found = document.Find(target.path);
    if (!found || index >= found->values.size()) return kNoMoreItems;
    const Value& value = found->values[index];
    const auto needed = static_cast<std::uint32_t>(value.data.size());
    if (type) *type = value.type;
    if (value.name.size() >= *nameSize) {
        // The platform hands back as much of the name as fits, terminated, and the data size.
        if (*nameSize) {
            std::memcpy(name, value.name.data(), *nameSize - 1);
            name[*nameSize - 1] = '\0';
        }
        if (size) *size = needed;
        return kMoreData;
    }
    if (data && *size < needed) {
        *size = needed;
        return kMoreData;
    }
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *nameSize = static_cast<std::uint32_t>(value.name.size());
    if (data && needed) std::memcpy(data, value.data.data(), needed);
    if (size) *size = needed;
    return kSuccess;
}

Result Calls::DeleteKey(Handle key, const char* subKey) {
    Target parent;
    std::string path;
    if (Result r = Resolve(source_, handles_, key, parent)) return r;
    if (!subKey) return kInvalidParameter;
    if (Result r = Join(parent.path, subKey, path)) return r;
    if (path.find('\\') == std::string::npos) return kAccessDenied;  // a root stays
    return parent.store->Modify([&](Document& current) {
        if (!parent.predefined && !current.Exists(parent.path)) return kKeyDeleted;
        if (!current.Exists(path)) return kFileNotFound;
        if (current.HasSubkeys(path)) return kAccessDenied;
        current.Remove(path);
        return kSuccess;
    });
}

// A value of the predefined range closes as a root does, whether or not a root has that number.
Result Calls::CloseKey(Handle key) {
    if (handles_.Remove(key) || PredefinedBits(key)) return kSuccess;
    return kInvalidHandle;
}

}  // namespace polflip::registry
