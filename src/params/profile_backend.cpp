#include "params/profile_backend.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "params/parameter_list.h"
#include "platform/platform.h"
#include "platform/profile_file_size.h"

namespace polflip {
namespace {

// Texts read back go through a buffer of this size: a longer value loads as its first 1023
// characters.
constexpr DWORD kTextBufferSize = 1024;

std::string CountKey(const char* name) { return std::string("SIZE_LSS_") + name; }
std::string DataKey(const char* name) { return std::string("DATA_LSS_") + name; }

std::string DecimalText(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// At most six significant digits, as "%g" gives; a double keeps no more than a float does.
std::string GeneralText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double ReadNumber(const char* section, const char* name, const std::string& fallback, const char* fileName) {
    char text[kTextBufferSize];
    GetPrivateProfileStringA(section, name, fallback.c_str(), text, kTextBufferSize, fileName);
    return std::atof(text);
}

// The block that the file holds for an "LSS" parameter: a new one, owned by the caller. A count
// that is negative, or larger than the file could hold in its two hexadecimal digits per byte,
// gives an empty block rather than an allocation of whatever the count says.
void LoadBlock(const char* section, const char* name, LssBlock& block, const char* fileName) {
    const auto count = static_cast<std::int32_t>(GetPrivateProfileIntA(section, CountKey(name).c_str(), 0, fileName));
    const std::uint64_t fileSize = platform::ProfileFileSize(fileName);
    const bool plausible = count >= 0 && static_cast<std::uint64_t>(count) * 2 + 2 <= fileSize;
    std::uint32_t byteCount = plausible ? static_cast<std::uint32_t>(count) : 0;
    unsigned char* bytes = new (std::nothrow) unsigned char[byteCount];
    if (!bytes) {
        byteCount = 0;
        bytes = new unsigned char[0];
    }
    block.byteCount = byteCount;
    block.bytes = bytes;
    if (byteCount > 0) GetPrivateProfileStructA(section, DataKey(name).c_str(), bytes, byteCount, fileName);
}

}  // namespace

void ProfileBackend::Load(const Parameter& parameter) {
    const char* name = parameter.name;
    switch (parameter.type) {
        case ParamType::UInt:
        case ParamType::DWord:
        case ParamType::Int: {
            auto& value = *static_cast<std::uint32_t*>(parameter.value);
            value = GetPrivateProfileIntA(section_, name, static_cast<INT>(value), fileName_);
            break;
        }
        case ParamType::Float: {
            auto& value = *static_cast<float*>(parameter.value);
            value = static_cast<float>(ReadNumber(section_, name, GeneralText(value), fileName_));
            break;
        }
        case ParamType::Double: {
            auto& value = *static_cast<double*>(parameter.value);
            value = ReadNumber(section_, name, GeneralText(value), fileName_);
            break;
        }
        case ParamType::String: {
            char text[kTextBufferSize];
            GetPrivateProfileStringA(section_, name, "", text, kTextBufferSize, fileName_);
            static_cast<std::string*>(parameter.value)->assign(text);
            break;
        }
        case ParamType::Lss:
            LoadBlock(section_, name, *static_cast<LssBlock*>(parameter.value), fileName_);
            break;
        case ParamType::None:
            break;
    }
}

void ProfileBackend::Write(const char* key, const char* text) {
    if (!WritePrivateProfileStringA(section_, key, text, fileName_)) allWritten_ = false;
}

void ProfileBackend::WriteBlock(const char* key, const void* bytes, std::uint32_t size) {
    if (!WritePrivateProfileStructA(section_, key, const_cast<void*>(bytes), size, fileName_)) allWritten_ = false;
}

void ProfileBackend::Save(const Parameter& parameter) {
    const char* name = parameter.name;
    switch (parameter.type) {
        case ParamType::UInt:
        case ParamType::DWord:
        case ParamType::Int: {
            const auto value = *static_cast<const std::int32_t*>(parameter.value);
            Write(name, DecimalText(value).c_str());
            break;
        }
        case ParamType::Float:
            Write(name, GeneralText(*static_cast<const float*>(parameter.value)).c_str());
            break;
        case ParamType::Double:
            Write(name, GeneralText(*static_cast<const double*>(parameter.value)).c_str());
            break;
        case ParamType::String:
            Write(name, static_cast<const std::string*>(parameter.value)->c_str());
            break;
        case ParamType::Lss: {
            const auto& block = *static_cast<const LssBlock*>(parameter.value);
            Write(CountKey(name).c_str(), DecimalText(static_cast<std::int32_t>(block.byteCount)).c_str());
            WriteBlock(DataKey(name).c_str(), block.bytes, block.byteCount);
            break;
        }
        case ParamType::None:
            break;
    }
}

}  // namespace polflip
