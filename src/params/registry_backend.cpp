/*
 * Moves parameters between memory and the values under one open registry key. Open chooses the
 * access rights from the direction, and Load or Save then handles one parameter per call, choosing
 * the stored form by its type. Reads go through Query and writes through Write, and both record
 * errors in failed_, which is never reset, so one check after the last parameter covers the whole
 * run. An Lss block takes two values, a byte count and the data, which must agree when loaded.
 */
#include "params/registry_backend.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "params/parameter_list.h"

namespace polflip {

// Passes the result on unchanged, so callers can tell a missing value from one that is too large;
// neither of these sets failed_.
LONG RegistryBackend::Query(const char* name, BYTE* data, DWORD* size) {
    const LONG result = RegQueryValueExA(key_, name, nullptr, nullptr, data, size);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND && result != ERROR_MORE_DATA) failed_ = true;
    return result;
}

void RegistryBackend::Write(const char* name, DWORD type, const void* data, DWORD size) {
    if (RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS) failed_ = true;
}

// Reads exactly `size` bytes into `out`; anything else (missing, shorter, longer) leaves it.
bool RegistryBackend::ReadExact(const char* name, void* out, DWORD size) {
    // Holds the largest fixed-size value read here, a double; a caller asking for more than 8
    // bytes would overrun it.
    unsigned char buffer[8];
    DWORD got = size;
    // For a float, a stored 2-byte value succeeds with got == 2 and is turned down here, before
    // any byte reaches `out`.
    if (Query(name, buffer, &got) != ERROR_SUCCESS || got != size) return false;
    std::memcpy(out, buffer, size);
    return true;
}

// The whole value, whatever its length and type.
std::optional<std::vector<unsigned char>> RegistryBackend::ReadAll(const char* name) {
    std::vector<unsigned char> bytes;
    // The value may grow between asking its size and reading it: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (Query(name, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        // An empty value still needs a non-null pointer, because a null one would only ask for the
        // size again.
        bytes.resize(size ? size : 1);
        const LONG result = Query(name, bytes.data(), &size);
        if (result == ERROR_SUCCESS) {
            bytes.resize(size);
            return bytes;
        }
        // Only a value that outgrew the buffer is worth another round; after four such rounds the
        // value counts as unreadable, without setting failed_.
        if (result != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<RegistryBackend> RegistryBackend::Open(HKEY root, const char* section, Direction direction,
                                                       LONG* result) {
    // Made first, so that an opened key never outlives a failed allocation.
    std::unique_ptr<RegistryBackend> backend(new RegistryBackend(nullptr));
    const LONG opened = direction == Direction::Load
                            ? RegOpenKeyExA(root, section, 0, KEY_READ, &backend->key_)
                            : RegCreateKeyExA(root, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                              &backend->key_, nullptr);
    if (result) *result = opened;
    if (opened != ERROR_SUCCESS) {
        // The destructor closes any non-null key, so a failed open must leave none behind.
        backend->key_ = nullptr;
        return nullptr;
    }
    return backend;
}

RegistryBackend::~RegistryBackend() {
    if (key_) RegCloseKey(key_);
}

void RegistryBackend::Load(const Parameter& parameter) {
    const char* name = parameter.name;
    if (IsInteger(parameter.type)) {
        // As the platform answers: a shorter value fills the first bytes, a longer one none.
        DWORD size = 4;
        Query(name, static_cast<BYTE*>(parameter.value), &size);
        return;
    }
    switch (parameter.type) {
        case ParamType::Float: ReadExact(name, parameter.value, sizeof(float)); break;
        case ParamType::Double: ReadExact(name, parameter.value, sizeof(double)); break;
        case ParamType::String:
            if (auto bytes = ReadAll(name)) {
                // Drops a single terminator, the one Save adds: the bytes "ab\0" load as "ab", and
                // a value stored without a terminator loads whole. An empty value gives an empty
                // string, while a missing one leaves the parameter alone.
                if (!bytes->empty() && bytes->back() == 0) bytes->pop_back();
                static_cast<std::string*>(parameter.value)->assign(bytes->begin(), bytes->end());
            }
            break;
        case ParamType::Lss: {
            // Both items, and agreeing on the length, or the block stays as it was.
            std::uint32_t count = 0;
            if (!ReadExact(LssCountName(name).c_str(), &count, sizeof count)) break;
            auto bytes = ReadAll(LssDataName(name).c_str());
            if (!bytes || bytes->size() != count) break;
            auto* block = static_cast<LssBlock*>(parameter.value);
            // The block receives its own new[] array, since the vector dies with this case. A
            // count of 0 still yields a non-null pointer, with nothing copied into it.
            auto* copy = new unsigned char[count];
            if (count) std::memcpy(copy, bytes->data(), count);
            block->byteCount = count;
            block->bytes = copy;
            break;
        }
        default: break;
    }
}

void RegistryBackend::Save(const Parameter& parameter) {
    const char* name = parameter.name;
    if (IsInteger(parameter.type)) {
        Write(name, REG_NONE, parameter.value, 4);
        return;
    }
    switch (parameter.type) {
        case ParamType::Float: Write(name, REG_NONE, parameter.value, sizeof(float)); break;
        case ParamType::Double: Write(name, REG_NONE, parameter.value, sizeof(double)); break;
        case ParamType::String: {
            const auto& text = *static_cast<const std::string*>(parameter.value);
            // The terminator is stored too, so size + 1 has to fit a DWORD: 0xFFFFFFFE characters
            // still give 0xFFFFFFFF, but one more would wrap to 0.
            if (text.size() < 0xFFFFFFFFu) Write(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
            break;
        }
        case ParamType::Lss: {
            const auto& block = *static_cast<const LssBlock*>(parameter.value);
            // Load compares this count with the length of the data value, so both must come from
            // the same block.
            Write(LssCountName(name).c_str(), REG_NONE, &block.byteCount, sizeof block.byteCount);
            Write(LssDataName(name).c_str(), REG_BINARY, block.bytes, block.byteCount);
            break;
        }
        default: break;
    }
}

}  // namespace polflip
