#include "params/profile_backend.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "params/parameter_list.h"
#include "platform/platform.h"
#include "platform/profile_file_size.h"
#include "text/value_text.h"

namespace polflip {
namespace {

// Texts read back go through a buffer of this size: a longer value loads as its first 1023
// characters.
constexpr DWORD kTextBufferSize = 1024;

double ReadNumber(const char* section, const char* name, const std::string& fallback, const char* fileName) {
    char text[kTextBufferSize];
    GetPrivateProfileStringA(section, name, fallback.c_str(), text, kTextBufferSize, fileName);
    return std::atof(text);
}

// The block that the file holds for an "LSS" parameter: a new one, owned by the caller. A count
// that is negative, or larger than the file could hold in its two hexadecimal digits per byte,
// gives an empty block rather than an allocation of whatever the count says; so does data that
// is missing, shorter than the count or fails its checksum, rather than a block of bytes that
// were never read.
void LoadBlock(const char* section, const char* name, LssBlock& block, const char* fileName) {
    const auto count =
        static_cast<std::int32_t>(GetPrivateProfileIntA(section, LssCountName(name).c_str(), 0, fileName));
    const std::uint64_t fileSize = platform::ProfileFileSize(fileName);
    const bool plausible = count >= 0 && static_cast<std::uint64_t>(count) * 2 + 2 <= fileSize;
    std::uint32_t byteCount = plausible ? static_cast<std::uint32_t>(count) : 0;
    unsigned char* bytes = byteCount > 0 ? new (std::nothrow) unsigned char[byteCount]() : nullptr;
    if (bytes && !GetPrivateProfileStructA(section, LssDataName(name).c_str(), bytes, byteCount, fileName)) {
        delete[] bytes;
        bytes = nullptr;
    }
    if (!bytes) {
        byteCount = 0;
        bytes = new unsigned char[0];
    }
    block.byteCount = byteCount;
    block.bytes = bytes;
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
            value = static_cast<float>(ReadNumber(section_, name, text::FormatFloat(value), fileName_));
            break;
        }
        case ParamType::Double: {
            auto& value = *static_cast<double*>(parameter.value);
            value = ReadNumber(section_, name, text::FormatDouble(value), fileName_);
            break;
        }
        case ParamType::String: {
            char text[kTextBufferSize];
            GetPrivateProfileStringA(section_, name, "", text, kTextBufferSize, fileName_);
            static_cast<std::string*>(parameter.value)->assign(text);
            break;
        }
        case ParamType::Lss: LoadBlock(section_, name, *static_cast<LssBlock*>(parameter.value), fileName_); break;
        case ParamType::None: break;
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
            Write(name, text::FormatInteger(*static_cast<const std::uint32_t*>(parameter.value)).c_str());
            break;
        }
        case ParamType::Float:
            Write(name, text::FormatFloat(*static_cast<const float*>(parameter.value)).c_str());
            break;
        case ParamType::Double:
            Write(name, text::FormatDouble(*static_cast<const double*>(parameter.value)).c_str());
            break;
        case ParamType::String: Write(name, static_cast<const std::string*>(parameter.value)->c_str()); break;
        case ParamType::Lss: {
            const auto& block = *static_cast<const LssBlock*>(parameter.value);
            Write(LssCountName(name).c_str(), text::FormatInteger(block.byteCount).c_str());
            WriteBlock(LssDataName(name).c_str(), block.bytes, block.byteCount);
            break;
        }
        case ParamType::None: break;
    }
}

}  // namespace polflip
