// Dialogs: created from a classic in-memory template, their messages handed to the dialog
// procedure, their dialog units mapped to pixels.
#include <strings.h>

#include <cstring>
#include <optional>

#include "window_system.h"

namespace polflip::platform::windows {
namespace {

constexpr WORD kButtonClassOrdinal = 0x0080;

// A name-or-ordinal field of a template: absent (0x0000), an ordinal (0xFFFF, value) or text.
struct TemplateName {
    bool present = false;
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

struct ItemTemplate {
    DLGITEMTEMPLATE head;
    TemplateName className;
    TemplateName title;
};

struct DialogTemplate {
    DLGTEMPLATE head;
    TemplateName menu;
    TemplateName className;
    std::string title;
    std::vector<ItemTemplate> items;
};

// Walks a template in place; offsets count from its start, which Win32 requires DWORD-aligned.
class TemplateReader {
public:
    explicit TemplateReader(const BYTE* base) : base_(base) {}

    template <class T>
    T Read() {
        T value;
        std::memcpy(&value, base_ + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }

    // UTF-16 up to its terminator, kept as single-byte text ('?' beyond Latin-1).
    std::string String() {
        std::string text;
        for (WORD c = Read<WORD>(); c != 0; c = Read<WORD>()) text += c < 0x100 ? static_cast<char>(c) : '?';
        return text;
    }

    TemplateName Name() {
        TemplateName name;
        const WORD first = Read<WORD>();
        if (first == 0x0000) return name;
        name.present = true;
        if (first == 0xFFFF) {
            name.isOrdinal = true;
            name.ordinal = Read<WORD>();
            return name;
        }
        at_ -= sizeof(WORD);
        name.text = String();
        return name;
    }

    void Skip(std::size_t bytes) { at_ += bytes; }
    void AlignToDword() { at_ = (at_ + 3) & ~std::size_t{3}; }

private:
    const BYTE* base_;
    std::size_t at_ = 0;
};

// Extended templates (DLGTEMPLATEEX) are not supported.
std::optional<DialogTemplate> ParseTemplate(const BYTE* bytes) {
    TemplateReader reader(bytes);
    DialogTemplate dialog;
    dialog.head = reader.Read<DLGTEMPLATE>();
    WORD signature[2];
    std::memcpy(signature, bytes, sizeof signature);
    if (signature[0] == 1 && signature[1] == 0xFFFF) return std::nullopt;
    dialog.menu = reader.Name();
    dialog.className = reader.Name();
    dialog.title = reader.String();
    if (dialog.head.style & DS_SETFONT) {
        reader.Skip(sizeof(WORD));  // point size: the base units are fixed
        reader.String();            // typeface
    }
    for (WORD i = 0; i < dialog.head.cdit; ++i) {
        reader.AlignToDword();
        ItemTemplate item;
        item.head = reader.Read<DLGITEMTEMPLATE>();
        item.className = reader.Name();
        item.title = reader.Name();
        // The creation data's size word counts itself.
        const WORD creationData = reader.Read<WORD>();
        if (creationData > sizeof(WORD)) reader.Skip(creationData - sizeof(WORD));
        dialog.items.push_back(std::move(item));
    }
    return dialog;
}

bool IsButtonClass(const TemplateName& name) {
    return name.isOrdinal ? name.ordinal == kButtonClassOrdinal
                          : name.present && strcasecmp(name.text.c_str(), "Button") == 0;
}

// a * b / c rounded half away from zero, as Win32's MulDiv.
LONG MulDiv(LONG a, LONG b, LONG c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<LONG>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

// Position and size in dialog units to a rectangle in pixels.
RECT ToPixels(short x, short y, short cx, short cy) {
    const LONG left = MulDiv(x, kBaseUnitX, 4), top = MulDiv(y, kBaseUnitY, 8);
    return RECT{left, top, left + MulDiv(cx, kBaseUnitX, 4), top + MulDiv(cy, kBaseUnitY, 8)};
}

// The dialog window and its controls; null, with nothing left behind, if one cannot be made.
HWND CreateDialogWindows(const DialogTemplate& parsed, HWND parent, DLGPROC dialogProc) {
    for (const ItemTemplate& item : parsed.items) {
        if (!IsButtonClass(item.className)) return nullptr;
    }
    const DLGTEMPLATE& head = parsed.head;
    Window dialog;
    dialog.kind = WindowKind::Dialog;
    dialog.parent = (head.style & WS_CHILD) ? parent : nullptr;
    dialog.style = head.style & ~WS_VISIBLE;
    dialog.exStyle = head.dwExtendedStyle;
    dialog.rect = ToPixels(head.x, head.y, head.cx, head.cy);
    dialog.text = parsed.title;
    dialog.dialogProc = dialogProc;
    const HWND handle = Windows().Add(std::move(dialog));
    try {
        for (const ItemTemplate& item : parsed.items) {
            Window control;
            control.kind = WindowKind::Button;
            control.parent = handle;
            control.style = item.head.style | WS_CHILD;
            control.exStyle = item.head.dwExtendedStyle;
            control.id = item.head.id;
            control.rect = ToPixels(item.head.x, item.head.y, item.head.cx, item.head.cy);
            control.text = item.title.text;
            Windows().Add(std::move(control));
        }
    } catch (...) {
        Windows().Destroy(handle);
        throw;
    }
    return handle;
}

}  // namespace

LRESULT DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* w = Windows().Find(dialog);
    if (!w || !w->dialogProc) return 0;
    const INT_PTR handled = w->dialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (!handled) return 0;
    w = Windows().Find(dialog);
    return w ? w->dialogResult : 0;
}

}  // namespace polflip::platform::windows

using polflip::platform::windows::Window;
using polflip::platform::windows::WindowKind;
using polflip::platform::windows::Windows;

// WM_INITDIALOG goes to the dialog procedure before the call returns, with the first control
// that takes the focus and `initParam`. Null when the template is extended, names a window
// class of its own or a control class other than Button, when a child dialog has no valid
// parent, or when the dialog procedure destroyed the dialog during WM_INITDIALOG.
HWND CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam) {
    const auto lock = Windows().Lock();
    if (!dialogTemplate) return nullptr;
    HWND handle = nullptr;
    DWORD style = 0;
    try {
        const auto parsed = polflip::platform::windows::ParseTemplate(reinterpret_cast<const BYTE*>(dialogTemplate));
        if (!parsed || parsed->className.present) return nullptr;
        if ((parsed->head.style & WS_CHILD) && !Windows().Find(parent)) return nullptr;
        style = parsed->head.style;
        handle = polflip::platform::windows::CreateDialogWindows(*parsed, parent, dialogProc);
        if (!handle) return nullptr;
    } catch (...) {
        return nullptr;
    }
    HWND focus = nullptr;
    for (HWND child : Windows().Find(handle)->children) {
        if (Windows().Find(child)->style & WS_TABSTOP) {
            focus = child;
            break;
        }
    }
    SendMessageA(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    const Window* dialog = Windows().Find(handle);
    if (!dialog) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(dialog);
    if (!w || w->kind != WindowKind::Dialog || !rect) return FALSE;
    using polflip::platform::windows::kBaseUnitX;
    using polflip::platform::windows::kBaseUnitY;
    using polflip::platform::windows::MulDiv;
    *rect = RECT{MulDiv(rect->left, kBaseUnitX, 4), MulDiv(rect->top, kBaseUnitY, 8),
                 MulDiv(rect->right, kBaseUnitX, 4), MulDiv(rect->bottom, kBaseUnitY, 8)};
    return TRUE;
}
