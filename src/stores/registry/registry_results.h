// The Win32 result codes, value types and access bits that the registry stand-in works with,
// under names of its own so that this model compiles beside <windows.h> as well.
#pragma once

#include <cstdint>

namespace polflip::registry {

using Result = std::int32_t;

enum : Result {
    kSuccess = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kNotEnoughMemory = 8,
    kOutOfMemory = 14,
    kInvalidParameter = 87,
    kBadPathname = 161,
    kFilenameTooLong = 206,
    kMoreData = 234,
    kNoMoreItems = 259,
    kNoAccess = 998,
    kBadDatabase = 1009,  // the store file cannot be parsed
    kBadKey = 1010,
    kCannotOpenKey = 1011,
    kCannotReadKey = 1012,
    kCannotWriteKey = 1013,
    kFileTooLarge = 223,       // the store file is over the size the stand-in reads
    kRegistryIoFailed = 1016,  // the store file cannot be read or replaced
    kKeyDeleted = 1018,
    kNoUnicodeTranslation = 1113,  // a change would lose characters the store file holds
};

enum : std::uint32_t {
    kTypeNone = 0,
    kTypeString = 1,
    kTypeExpandString = 2,
    kTypeBinary = 3,
    kTypeDword = 4,
    kTypeMultiString = 7,
};

enum : std::uint32_t {
    kQueryValue = 0x0001,
    kSetValue = 0x0002,
    kAllAccess = 0xF003F,
    kRead = 0x20019,
    kWrite = 0x20006,
    kGenericRead = 0x80000000u,
    kGenericWrite = 0x40000000u,
    kGenericAll = 0x10000000u,
    kMaximumAllowed = 0x02000000u,
};

enum : std::uint32_t { kCreatedNewKey = 1, kOpenedExistingKey = 2 };

// The predefined roots, as the low 32 bits of their handle values.
enum : std::uint32_t {
    kClassesRoot = 0x80000000u,
    kCurrentUser = 0x80000001u,
    kLocalMachine = 0x80000002u,
    kUsers = 0x80000003u,
};

}  // namespace polflip::registry
