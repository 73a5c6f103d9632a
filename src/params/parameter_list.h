// A parameter list and where it lives: the arguments shared by LoadParameters and
// SaveParameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "polflip/polflip.h"

namespace polflip {

// Where the values live. The first of element, rootKey and fileName that is set chooses the
// store: the preset tree, the registry subkey `section` below rootKey, or section `section`
// of the profile file fileName.
struct ParameterLocation {
    const char* fileName = nullptr;
    const char* section = nullptr;
    HKEY rootKey = nullptr;
    CPresetElement* element = nullptr;
};

// Parameter k is name k, token k of the space-separated type string and values[k], the
// address of its value in the caller's memory. Tokens beyond `count` are never handled.
struct ParameterList {
    const char* const* names = nullptr;
    const char* types = nullptr;
    void* const* values = nullptr;
    std::size_t count = 0;
};

// The value behind an "LSS" parameter. A load allocates `bytes` with new[] (the previous
// address is overwritten, not released); the caller releases it with delete[].
struct LssBlock {
    std::uint32_t byteCount;
    unsigned char* bytes;
};

// Every store keeps an "LSS" parameter as two items: its byte count and its bytes.
inline std::string LssCountName(const char* name) { return std::string("SIZE_LSS_") + name; }
inline std::string LssDataName(const char* name) { return std::string("DATA_LSS_") + name; }

}  // namespace polflip
