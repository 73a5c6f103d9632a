/*
 * The extra exports of the native build (libPolflip.so): the library's own registry and window
 * functions under their Win32 names, signatures and result codes.
 *
 * Registry: the library keeps its registry presets in a store of its own (the file that
 * POLFLIP_REGISTRY names, else polflip/registry.reg under $XDG_CONFIG_HOME or ~/.config), so a
 * host on Linux opens its root key (HKEY_CURRENT_USER is the key value 0x80000001,
 * HKEY_LOCAL_MACHINE 0x80000002) and reads what the library stored through these functions,
 * as it would through advapi32 on Windows. HKEY_CLASSES_ROOT (0x80000000) and HKEY_USERS
 * (0x80000003) are roots of their own in the same store. Results are the Win32 error codes (0
 * for success).
 *
 * Windows: the settings panel's windows live in the library's window system, so a host that
 * embeds the panel makes its parent window, shows, inspects and clicks the panel and reads its
 * notifications through these functions. Nothing is drawn; messages are sent by direct call or
 * posted to the queue of the window's thread.
 *
 * The Windows build exports none of these: there a host calls the system's own.
 */
#ifndef POLFLIP_NATIVE_H
#define POLFLIP_NATIVE_H

#include "polflip/polflip.h"

#if defined(_WIN32)
#error "polflip/native.h declares libPolflip.so's own functions; on Windows a host calls the system's"
#endif

#define POLFLIP_NATIVE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* HMENU and HINSTANCE of Windows; the window functions take them and ignore them. */
typedef struct HMENU__* PolflipMenu;
typedef struct HINSTANCE__* PolflipModule;

typedef struct PolflipPoint {
    int32_t x;
    int32_t y;
} PolflipPoint;

typedef struct PolflipRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} PolflipRect;

/* A message taken from a thread's queue (MSG). */
typedef struct PolflipMessage {
    PolflipWindow hwnd;
    unsigned int message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t time;
    PolflipPoint pt;
} PolflipMessage;

/* SECURITY_ATTRIBUTES, accepted by RegCreateKeyExA and not used. */
typedef struct PolflipSecurityAttributes {
    uint32_t nLength;
    void* lpSecurityDescriptor;
    int bInheritHandle;
} PolflipSecurityAttributes;

/* Registry. */
POLFLIP_NATIVE_API int32_t RegOpenKeyExA(PolflipKey key, const char* subKey, uint32_t options, uint32_t access,
                                         PolflipKey* result);
POLFLIP_NATIVE_API int32_t RegCreateKeyExA(PolflipKey key, const char* subKey, uint32_t reserved, char* keyClass,
                                           uint32_t options, uint32_t access, PolflipSecurityAttributes* security,
                                           PolflipKey* result, uint32_t* disposition);
POLFLIP_NATIVE_API int32_t RegQueryValueExA(PolflipKey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                                            unsigned char* data, uint32_t* dataSize);
POLFLIP_NATIVE_API int32_t RegSetValueExA(PolflipKey key, const char* valueName, uint32_t reserved, uint32_t type,
                                          const unsigned char* data, uint32_t dataSize);
POLFLIP_NATIVE_API int32_t RegEnumValueA(PolflipKey key, uint32_t index, char* valueName, uint32_t* nameSize,
                                         uint32_t* reserved, uint32_t* type, unsigned char* data, uint32_t* dataSize);
POLFLIP_NATIVE_API int32_t RegDeleteKeyA(PolflipKey key, const char* subKey);
POLFLIP_NATIVE_API int32_t RegCloseKey(PolflipKey key);

/* Windows: making and destroying them. */
POLFLIP_NATIVE_API PolflipWindow CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                                                 uint32_t style, int x, int y, int width, int height,
                                                 PolflipWindow parent, PolflipMenu menu, PolflipModule instance,
                                                 void* param);
POLFLIP_NATIVE_API int DestroyWindow(PolflipWindow window);
POLFLIP_NATIVE_API int IsWindow(PolflipWindow window);

/* The tree of windows and their data. */
POLFLIP_NATIVE_API PolflipWindow GetParent(PolflipWindow window);
POLFLIP_NATIVE_API PolflipWindow SetParent(PolflipWindow window, PolflipWindow parent);
POLFLIP_NATIVE_API PolflipWindow GetWindow(PolflipWindow window, unsigned int relation);
POLFLIP_NATIVE_API PolflipWindow GetDlgItem(PolflipWindow dialog, int id);
POLFLIP_NATIVE_API intptr_t GetWindowLongPtrA(PolflipWindow window, int index);
POLFLIP_NATIVE_API int GetWindowTextA(PolflipWindow window, char* text, int size);
POLFLIP_NATIVE_API int ShowWindow(PolflipWindow window, int command);

/* Geometry: window rectangles in screen pixels (a window's client area is its whole rectangle). */
POLFLIP_NATIVE_API int GetWindowRect(PolflipWindow window, PolflipRect* rect);
POLFLIP_NATIVE_API int MapWindowPoints(PolflipWindow from, PolflipWindow to, PolflipPoint* points, unsigned int count);
POLFLIP_NATIVE_API int MapDialogRect(PolflipWindow dialog, PolflipRect* rect);

/* Messages. */
POLFLIP_NATIVE_API intptr_t SendMessageA(PolflipWindow window, unsigned int message, uintptr_t wParam, intptr_t lParam);
POLFLIP_NATIVE_API int PeekMessageA(PolflipMessage* message, PolflipWindow window, unsigned int filterMin,
                                    unsigned int filterMax, unsigned int remove);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Every function above by name, for hosts that look them up at run time: X(name) once each.
 * The build makes the library's export list from this one and POLFLIP_ENTRY_POINTS. */
/* clang-format off */
#define POLFLIP_NATIVE_EXPORTS(X)                                                                   \
    X(CreateWindowExA) X(DestroyWindow) X(IsWindow) X(GetParent) X(SetParent) X(GetWindow)         \
    X(GetDlgItem) X(GetWindowLongPtrA) X(GetWindowTextA) X(ShowWindow) X(GetWindowRect)            \
    X(MapWindowPoints) X(MapDialogRect) X(SendMessageA) X(PeekMessageA) X(RegOpenKeyExA)           \
    X(RegCreateKeyExA) X(RegQueryValueExA) X(RegSetValueExA) X(RegCloseKey) X(RegEnumValueA)       \
    X(RegDeleteKeyA)
/* clang-format on */

#endif /* POLFLIP_NATIVE_H */
