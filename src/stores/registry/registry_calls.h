// The seven registry calls the stand-in offers, with the results, buffer rules and access
// checks of the platform's own functions, over a Store. Written without the platform's
// headers so that it also runs beside the real functions, where tests compare the two.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "registry_handles.h"
#include "registry_results.h"
#include "registry_store.h"

namespace polflip::registry {

// Makes the store behind the predefined roots; a key opened below one keeps that store.
using StoreSource = std::function<std::shared_ptr<Store>()>;

// Keeps the keys opened through it until they are closed: one Calls serves every call of a
// process (or of a test's registry), from any thread.
class Calls {
public:
    explicit Calls(StoreSource source) : source_(std::move(source)) {}
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    Result OpenKey(Handle key, const char* subKey, std::uint32_t options, std::uint32_t access, Handle* result);
    Result CreateKey(Handle key, const char* subKey, std::uint32_t reserved, const char* keyClass,
                     std::uint32_t options, std::uint32_t access, const void* security, Handle* result,
                     std::uint32_t* disposition);
    Result QueryValue(Handle key, const char* name, std::uint32_t* reserved, std::uint32_t* type, unsigned char* data,
                      std::uint32_t* size);
    Result SetValue(Handle key, const char* name, std::uint32_t reserved, std::uint32_t type, const unsigned char* data,
                    std::uint32_t size);
    Result EnumValue(Handle key, std::uint32_t index, char* name, std::uint32_t* nameSize, std::uint32_t* reserved,
                     std::uint32_t* type, unsigned char* data, std::uint32_t* size);
    Result DeleteKey(Handle key, const char* subKey);
    Result CloseKey(Handle key);

private:
    StoreSource source_;
    HandleTable handles_;
};

}  // namespace polflip::registry
