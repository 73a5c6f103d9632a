// The registry functions of the native build: our stand-in under the Win32 names, signatures,
// result codes and constants. The functions are declared in polflip/native.h, which
// libPolflip.so exports; the store is the file that POLFLIP_REGISTRY names (default:
// polflip/registry.reg under $XDG_CONFIG_HOME, else ~/.config), in the registry export text form.
#pragma once

#include "polflip/native.h"
#include "stores/registry/registry_results.h"
#include "win32_types.h"

// The result codes, spelled once in the model (registry_results.h).
#define ERROR_SUCCESS \
    LONG { polflip::registry::kSuccess }
#define ERROR_FILE_NOT_FOUND \
    LONG { polflip::registry::kFileNotFound }
#define ERROR_ACCESS_DENIED \
    LONG { polflip::registry::kAccessDenied }
#define ERROR_INVALID_HANDLE \
    LONG { polflip::registry::kInvalidHandle }
#define ERROR_NOT_ENOUGH_MEMORY \
    LONG { polflip::registry::kNotEnoughMemory }
#define ERROR_INVALID_PARAMETER \
    LONG { polflip::registry::kInvalidParameter }
#define ERROR_BAD_PATHNAME \
    LONG { polflip::registry::kBadPathname }
#define ERROR_MORE_DATA \
    LONG { polflip::registry::kMoreData }
#define ERROR_NO_MORE_ITEMS \
    LONG { polflip::registry::kNoMoreItems }
#define ERROR_NOACCESS \
    LONG { polflip::registry::kNoAccess }
#define ERROR_BADDB \
    LONG { polflip::registry::kBadDatabase }
#define ERROR_REGISTRY_IO_FAILED \
    LONG { polflip::registry::kRegistryIoFailed }
#define ERROR_KEY_DELETED \
    LONG { polflip::registry::kKeyDeleted }

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

using SECURITY_ATTRIBUTES = PolflipSecurityAttributes;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
