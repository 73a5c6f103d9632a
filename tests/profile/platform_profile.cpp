// The five functions under their Win32 names, as the library's own code calls them.
#include "platform/platform.h"
#include "profile_steps.h"

namespace polflip::test {
namespace {

class Win32Names final : public ProfileApi {
public:
    std::uint32_t GetInt(const char* section, const char* key, std::int32_t fallback, const char* file) override {
        return GetPrivateProfileIntA(section, key, fallback, file);
    }
    std::uint32_t GetString(const char* section, const char* key, const char* fallback, char* buffer,
                            std::uint32_t size, const char* file) override {
        return GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
    }
    bool GetStruct(const char* section, const char* key, void* block, std::uint32_t size, const char* file) override {
        return GetPrivateProfileStructA(section, key, block, size, file) != FALSE;
    }
    bool WriteString(const char* section, const char* key, const char* value, const char* file) override {
        return WritePrivateProfileStringA(section, key, value, file) != FALSE;
    }
    bool WriteStruct(const char* section, const char* key, void* block, std::uint32_t size, const char* file) override {
        return WritePrivateProfileStructA(section, key, block, size, file) != FALSE;
    }
};

}  // namespace

ProfileApi& PlatformProfile() {
    // Built on the first call, so a namespace-scope reference in another test file can bind to it
    // during static initialization, whatever the order of the files.
    static Win32Names api;
    return api;
}

}  // namespace polflip::test
