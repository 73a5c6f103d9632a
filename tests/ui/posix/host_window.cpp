// Natively the panel's windows live in libPolflip.so's window system, so the host reaches them
// through the window functions the library exports, resolved by name as the entry points are.
#include <cstdio>
#include <cstdlib>

#include "host_window.h"
#include "platform/posix/window_api.h"
#include "plugin_library.h"

namespace polflip::test {
namespace {

// The member types come from the declarations in window_api.h, so a changed signature there
// carries over to the calls below. Each member bears the exported function's exact name, because
// Api() uses one token both as the member and as the string to look up. A new function needs a
// member here and a line in Api(), or its slot stays null.
struct WindowApi {
    decltype(&::CreateWindowExA) CreateWindowExA;
    decltype(&::DestroyWindow) DestroyWindow;
    decltype(&::IsWindow) IsWindow;
    decltype(&::GetParent) GetParent;
    decltype(&::SetParent) SetParent;
    decltype(&::GetWindow) GetWindow;
    decltype(&::GetDlgItem) GetDlgItem;
    decltype(&::GetWindowLongPtrA) GetWindowLongPtrA;
    decltype(&::GetWindowTextA) GetWindowTextA;
    decltype(&::ShowWindow) ShowWindow;
    decltype(&::GetWindowRect) GetWindowRect;
    decltype(&::MapWindowPoints) MapWindowPoints;
    decltype(&::MapDialogRect) MapDialogRect;
    decltype(&::SendMessageA) SendMessageA;
    decltype(&::PeekMessageA) PeekMessageA;
};

template <class F>
void Resolve(F& slot, const char* name) {
    // The lookup yields an untyped address, so the cast is the only link between symbol and
    // signature, and a mismatch would go unnoticed here.
    slot = reinterpret_cast<F>(FindEntry(PluginHandle(), name));
    if (!slot) {
        std::fprintf(stderr, "window function %s not found in %s\n", name, POLFLIP_LIBRARY_PATH);
        // Stopping here lets every wrapper below call through the table without testing for null.
        std::abort();
    }
}

const WindowApi& Api() {
    // The table is filled on the first call and shared by later ones, so PluginHandle() must be
    // usable by then.
    static const WindowApi api = [] {
        WindowApi a{};
#define POLFLIP_RESOLVE(name) Resolve(a.name, #name)
        POLFLIP_RESOLVE(CreateWindowExA);
        POLFLIP_RESOLVE(DestroyWindow);
        POLFLIP_RESOLVE(IsWindow);
        POLFLIP_RESOLVE(GetParent);
        POLFLIP_RESOLVE(SetParent);
        POLFLIP_RESOLVE(GetWindow);
        POLFLIP_RESOLVE(GetDlgItem);
        POLFLIP_RESOLVE(GetWindowLongPtrA);
        POLFLIP_RESOLVE(GetWindowTextA);
        POLFLIP_RESOLVE(ShowWindow);
        POLFLIP_RESOLVE(GetWindowRect);
        POLFLIP_RESOLVE(MapWindowPoints);
        POLFLIP_RESOLVE(MapDialogRect);
        POLFLIP_RESOLVE(SendMessageA);
        POLFLIP_RESOLVE(PeekMessageA);
#undef POLFLIP_RESOLVE
        return a;
    }();
    return api;
}

}  // namespace

Window CreateHostWindow() {
    return Api().CreateWindowExA(0, "PolflipTestHost", "Polflip test host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200,
                                 nullptr, nullptr, nullptr, nullptr);
}

void DestroyHostWindow(Window window) { Api().DestroyWindow(window); }
bool IsWindowAlive(Window window) { return Api().IsWindow(window) != FALSE; }
Window ParentOf(Window window) { return Api().GetParent(window); }
void MoveUnder(Window window, Window parent) { Api().SetParent(window, parent); }

std::vector<Window> ChildrenOf(Window window) {
    std::vector<Window> children;
    // Only direct children are visited, in sibling order, which the panel tests compare with the
    // template's item order.
    for (HWND child = Api().GetWindow(window, GW_CHILD); child; child = Api().GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

Window DialogItem(Window dialog, int id) { return Api().GetDlgItem(dialog, id); }
int ControlId(Window window) { return static_cast<int>(Api().GetWindowLongPtrA(window, GWLP_ID)); }
std::uint32_t StyleOf(Window window) { return static_cast<std::uint32_t>(Api().GetWindowLongPtrA(window, GWL_STYLE)); }

std::string TextOf(Window window) {
    char text[256];
    // The buffer starts uninitialised, so only the reported length is read; zero or less gives an
    // empty string.
    const int length = Api().GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

void Show(Window window) { Api().ShowWindow(window, SW_SHOW); }
void Click(Window button) { Api().SendMessageA(button, BM_CLICK, 0, 0); }
int CheckState(Window button) { return static_cast<int>(Api().SendMessageA(button, BM_GETCHECK, 0, 0)); }

std::vector<Posted> TakePostedCommands(Window window) {
    std::vector<Posted> posted;
    MSG msg;
    // PM_REMOVE is what ends this loop, and it means a second call returns only commands posted
    // since the first.
    while (Api().PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        posted.push_back(Posted{msg.hwnd, msg.message, msg.wParam, msg.lParam});
    }
    return posted;
}

Rect RectInParent(Window window) {
    RECT rect;
    Api().GetWindowRect(window, &rect);
    // The RECT is passed as two points, its corners, from screen to parent coordinates. With the
    // parent's origin at (100, 50), a corner at (110, 70) becomes (10, 20).
    Api().MapWindowPoints(nullptr, Api().GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Rect DialogUnitsToPixels(Window dialog, Rect units) {
    // Brace initialisation rejects narrowing, so the casts are needed wherever LONG is narrower
    // than the fields of Rect.
    RECT rect{static_cast<LONG>(units.left), static_cast<LONG>(units.top), static_cast<LONG>(units.right),
              static_cast<LONG>(units.bottom)};
    Api().MapDialogRect(dialog, &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace polflip::test
