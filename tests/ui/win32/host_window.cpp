/*
 * Gives the panel tests their host window and their means of inspecting and driving windows,
 * directly through the Win32 API. CreateHostWindow() registers the window class on first use, and
 * the handle it returns goes to the other functions. Clicks and state queries are sent and take
 * effect before the call returns, while notifications wait in the thread's queue until
 * TakePostedCommands() removes them, so both must run on the thread that created the windows.
 */
#include <windows.h>

#include "host_window.h"

namespace polflip::test {
namespace {

const char* HostClass() {
    // The class is registered once, on the first call. The name is a string literal, so the
    // pointer outlives wc.
    static const char* const name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        // A class brush may be a system colour index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = "PolflipTestHost";
        RegisterClassA(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

}  // namespace

Window CreateHostWindow() {
    return CreateWindowExA(0, HostClass(), "Polflip test host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void DestroyHostWindow(Window window) { DestroyWindow(window); }
bool IsWindowAlive(Window window) { return IsWindow(window) != FALSE; }
Window ParentOf(Window window) { return GetParent(window); }
void MoveUnder(Window window, Window parent) { SetParent(window, parent); }

std::vector<Window> ChildrenOf(Window window) {
    std::vector<Window> children;
    // Sibling order, direct children only.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

Window DialogItem(Window dialog, int id) { return GetDlgItem(dialog, id); }
int ControlId(Window window) { return static_cast<int>(GetWindowLongPtrA(window, GWLP_ID)); }
std::uint32_t StyleOf(Window window) { return static_cast<std::uint32_t>(GetWindowLongPtrA(window, GWL_STYLE)); }

std::string TextOf(Window window) {
    char text[256];
    const int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

void Show(Window window) { ShowWindow(window, SW_SHOW); }
void Click(Window button) { SendMessageA(button, BM_CLICK, 0, 0); }
int CheckState(Window button) { return static_cast<int>(SendMessageA(button, BM_GETCHECK, 0, 0)); }

std::vector<Posted> TakePostedCommands(Window window) {
    std::vector<Posted> posted;
    MSG msg;
    while (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        posted.push_back(Posted{msg.hwnd, msg.message, msg.wParam, msg.lParam});
    }
    return posted;
}

Rect RectInParent(Window window) {
    RECT rect;
    GetWindowRect(window, &rect);
    // Two points, the rectangle's corners, go from screen to parent coordinates.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Rect DialogUnitsToPixels(Window dialog, Rect units) {
    RECT rect{units.left, units.top, units.right, units.bottom};
    // Converts in place, horizontal and vertical values by separate base units.
    MapDialogRect(dialog, &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace polflip::test
