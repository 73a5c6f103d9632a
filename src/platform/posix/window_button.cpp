// Buttons: check boxes keep a check state, and a click notifies the parent with BN_CLICKED.
#include "window_system.h"

namespace polflip::platform::windows {
namespace {

bool IsCheckBox(DWORD style) {
    const DWORD type = style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

}  // namespace

LRESULT ButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM) {
    Window* w = Windows().Find(button);
    if (!w) return 0;
    switch (message) {
        case BM_GETCHECK: return IsCheckBox(w->style) ? w->checkState : BST_UNCHECKED;
        case BM_SETCHECK:
            // A two-state box takes any state above checked as checked.
            if (IsCheckBox(w->style)) w->checkState = wParam == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
            return 0;
        case BM_CLICK: {
            if ((w->style & BS_TYPEMASK) == BS_GROUPBOX || (w->style & WS_DISABLED)) return 0;
            if ((w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                w->checkState = w->checkState == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            }
            const HWND parent = w->parent;
            const int id = w->id;
            if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return 0;
        }
    }
    return 0;
}

}  // namespace polflip::platform::windows
