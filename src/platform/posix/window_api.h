// The native window system: the least of user32 that the settings panel and a host embedding it
// need, with the Win32 names, types and constants. Windows live in this process only and nothing
// is drawn: a window is a record with a parent, children, a style, a rectangle in pixels and a
// text; messages are sent by direct call or posted to the queue of the window's thread, as on
// Windows, and one lock makes the calls safe from several threads.
//
// Classes: a dialog (from CreateDialogIndirectParamA), a button ("Button", or class ordinal
// 0x0080 in a dialog template) and a plain window (any other class name given to
// CreateWindowExA), which has no window procedure: messages sent to it are dropped, posted ones
// wait in the queue. Dialog units are mapped with fixed base units of 6 by 13 pixels.
//
// The functions a host calls too are declared in polflip/native.h and exported from
// libPolflip.so, because the panel's windows live in the library's window system and a host
// that embeds the panel must reach the same one: to make the parent, show and inspect the
// panel, click and read messages. The others are the library's alone.
#pragma once

#include "polflip/native.h"
#include "win32_types.h"

using ATOM = WORD;
using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;
using HMENU = struct HMENU__*;

using POINT = PolflipPoint;
using RECT = PolflipRect;
using LPRECT = RECT*;
using MSG = PolflipMessage;
using LPMSG = MSG*;

// The fixed head of a classic dialog template; menu, class, title, font and the items follow.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18, "dialog template heads are packed");
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<UINT_PTR>(r) >> 16) == 0)
#define RT_DIALOG MAKEINTRESOURCEA(5)

#define LOWORD(l) (static_cast<WORD>(static_cast<UINT_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<UINT_PTR>(l) >> 16) & 0xFFFF))
#define MAKEWPARAM(low, high)                                         \
    (static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) | \
                         (static_cast<DWORD>(static_cast<WORD>(high)) << 16)))

// Window styles.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_3DLOOK = 0x00000004;
constexpr DWORD DS_CONTROL = 0x00000400;

// Buttons.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Window data.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_ID = -12;
constexpr int GWLP_ID = GWL_ID;
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));

// GetWindow and ShowWindow.
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_CHILD = 5;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// The library's own window functions beside those of polflip/native.h.
extern "C" HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent,
                                           DLGPROC dialogProc, LPARAM initParam);
extern "C" LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
extern "C" BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Resources of our own module: the ones compiled from the library's .rc file.
extern "C" HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
extern "C" HGLOBAL LoadResource(HMODULE module, HRSRC resource);
extern "C" LPVOID LockResource(HGLOBAL data);
extern "C" DWORD SizeofResource(HMODULE module, HRSRC resource);
