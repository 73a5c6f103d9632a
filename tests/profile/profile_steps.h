// Calls to the five profile functions as data, and their results as text, so that one table of
// cases can run on the system's functions and on ours and be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace polflip::test {

// The five functions, with their Win32 arguments. Null pointers pass through.
class ProfileApi {
public:
    virtual ~ProfileApi() = default;
    virtual std::uint32_t GetInt(const char* section, const char* key, std::int32_t fallback, const char* file) = 0;
    virtual std::uint32_t GetString(const char* section, const char* key, const char* fallback, char* buffer,
                                    std::uint32_t size, const char* file) = 0;
    virtual bool GetStruct(const char* section, const char* key, void* block, std::uint32_t size, const char* file) = 0;
    virtual bool WriteString(const char* section, const char* key, const char* value, const char* file) = 0;
    virtual bool WriteStruct(const char* section, const char* key, void* block, std::uint32_t size,
                             const char* file) = 0;
};

// The functions under their Win32 names: the system's in the Windows build, ours natively.
ProfileApi& PlatformProfile();

enum class Call { Int, String, Struct, Write, WriteStruct };

// One call. `text` is the default (Int: unused), the value to write, or for WriteStruct the
// bytes in hexadecimal; `number` is the default (Int), the buffer size (String, Struct) or the
// byte count (WriteStruct). kNull in a text stands for a null pointer.
struct Step {
    Call call;
    const char* section;
    const char* key;
    const char* text;
    std::int32_t number;
    const char* expected = nullptr;  // the result as RunStep shows it; null: not checked
};

inline constexpr const char* kNull = nullptr;

// Runs the step and shows its result: "42" (Int: as a signed number), "3|abc\0" (String: the
// length, then the first length + 1 bytes of the buffer, escaped), "1|0102FFEE" (Struct: the
// result, then the buffer and one byte past it, all set to EE before), "1" (writes).
std::string RunStep(ProfileApi& api, const Step& step, const std::string& file);

// Bytes shown with escapes for CR, LF, NUL and other non-printing bytes.
std::string Escaped(const std::string& bytes);

}  // namespace polflip::test
