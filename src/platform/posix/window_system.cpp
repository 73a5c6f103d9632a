// The native windows: the table of windows, their destruction, their data and the message queue.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "window_system.h"

namespace polflip::platform::windows {

// The instance is a function-local static, so it is built on the first call, and C++ guarantees
// that only one thread builds it. The call itself takes no lock; the window functions below take
// it through Lock() as their first step.
WindowSystem& Windows() {
    static WindowSystem system;
    return system;
}

Window* WindowSystem::Find(HWND handle) {
    const auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Takes no failed half-step: if the parent's list cannot grow, the new table entry is taken out
// again and the exception goes on to the caller.
HWND WindowSystem::Add(Window window) {
    // Handles are never reused, so a stale handle stays invalid.
    window.handle = reinterpret_cast<HWND>(nextHandle_);
    window.thread = std::this_thread::get_id();
    nextHandle_ += 4;
    // Copied out first, because `window` is moved from when it enters the table. Handles run
    // 0x10000, 0x10004, 0x10008 and so on, so null is never one.
    const HWND handle = window.handle;
    Window* parent = window.parent ? Find(window.parent) : nullptr;
    windows_.emplace(handle, std::make_unique<Window>(std::move(window)));
    if (parent) {
        try {
            parent->children.push_back(handle);
        } catch (...) {
            windows_.erase(handle);
            throw;
        }
    }
    return handle;
}

// Two passes: WM_DESTROY runs down the tree while every window is still in the table, then Release
// takes the tree apart from the leaves up. The `destroying` mark makes a second call for the same
// window, say from its own WM_DESTROY code, return false.
bool WindowSystem::Destroy(HWND handle) {
    Window* window = Find(handle);
    if (!window || window->destroying) return false;
    SendDestroy(handle);
    Release(handle);
    return true;
}

// Neither walk allocates, so that destroying a window cannot fail. Windows are found again
// after every message, since a window's code may change the tree.
void WindowSystem::SendDestroy(HWND handle) {
    Window* window = Find(handle);
    if (!window) return;
    window->destroying = true;
    window->style &= ~WS_VISIBLE;
    SendMessageA(handle, WM_DESTROY, 0, 0);
    // Goes by index and reads the list anew each round, since the message just sent may have grown
    // or shrunk it and left an iterator dangling.
    for (std::size_t i = 0;; ++i) {
        window = Find(handle);
        if (!window || i >= window->children.size()) break;
        SendDestroy(window->children[i]);
    }
}

void WindowSystem::Release(HWND handle) {
    // The loop ends because each inner Release takes its own handle out of this list. That needs a
    // child's `parent` and the parent's `children` to agree, which Add and SetParent see to.
    for (Window* window = Find(handle); window && !window->children.empty(); window = Find(handle)) {
        Release(window->children.back());
    }
    Window* window = Find(handle);
    if (!window) return;
    if (Window* parent = window->parent ? Find(window->parent) : nullptr) {
        std::erase(parent->children, handle);
    }
    std::erase_if(queue_, [handle](const Posted& posted) { return posted.msg.hwnd == handle; });
    // Sent while the window is still in the table, because SendMessageA looks it up to choose the
    // handler. By now its parent no longer lists it.
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    windows_.erase(handle);
}

// Strict: a window is not its own ancestor. The walk starts at the window's parent and stops at a
// top-level window; it terminates because SetParent refuses to make a cycle.
bool WindowSystem::IsAncestor(HWND ancestor, HWND window) {
    for (Window* w = Find(window); w && w->parent; w = Find(w->parent)) {
        if (w->parent == ancestor) return true;
    }
    return false;
}

void WindowSystem::Post(const MSG& msg) {
    const Window* window = msg.hwnd ? Find(msg.hwnd) : nullptr;
    queue_.push_back(Posted{window ? window->thread : std::this_thread::get_id(), msg});
}

// Gives the oldest message that passes the thread, window and number tests, and leaves `msg`
// untouched when none does. A window filter also lets through messages for windows below it; the
// filter -1 takes only those posted with a null window.
bool WindowSystem::Peek(MSG& msg, HWND filter, UINT first, UINT last, bool remove) {
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->thread != self) continue;
        const MSG& posted = it->msg;
        const bool windowMatches =
            filter == nullptr ||
            (filter == threadOnly ? posted.hwnd == nullptr : posted.hwnd == filter || IsAncestor(filter, posted.hwnd));
        // Both bounds 0 mean no range; otherwise both ends count, so 5 to 7 accepts 5, 6 and 7.
        const bool messageMatches = (first == 0 && last == 0) || (posted.message >= first && posted.message <= last);
        if (windowMatches && messageMatches) {
            // Copied before the erase, since `posted` refers into the queue. The erase also spoils
            // the iterator, so the loop must be left at once.
            msg = posted;
            if (remove) queue_.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

// Top-left corner of the window's client area on the screen.
POINT Origin(HWND handle) {
    POINT origin{0, 0};
    // Adds up the corners to the top-level window: a child at (10, 20) in a parent at (100, 50)
    // gives (110, 70). A window's rectangle and its client area share one corner here, with no
    // border or caption added.
    for (Window* w = Windows().Find(handle); w; w = w->parent ? Windows().Find(w->parent) : nullptr) {
        origin.x += w->rect.left;
        origin.y += w->rect.top;
    }
    return origin;
}

}  // namespace

}  // namespace polflip::platform::windows

using polflip::platform::windows::Window;
using polflip::platform::windows::WindowKind;
using polflip::platform::windows::Windows;

// Owners of top-level windows are not kept: `parent` counts only for WS_CHILD windows.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
    const auto lock = Windows().Lock();
    try {
        const bool child = (style & WS_CHILD) != 0;
        // Checked before anything is built, so that no child enters the table under an unknown
        // parent.
        if (child && !Windows().Find(parent)) return nullptr;
        // A default x overrides the given y too, as a default width overrides the height below.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
        Window window;
        window.parent = child ? parent : nullptr;
        window.kind = className && strcasecmp(className, "Button") == 0 ? WindowKind::Button : WindowKind::Plain;
        window.style = style;
        window.exStyle = exStyle;
        // For a child window the menu argument carries the control id, which GetDlgItem later
        // looks for.
        window.id = child ? static_cast<int>(reinterpret_cast<UINT_PTR>(menu)) : 0;
        window.rect = RECT{x, y, x + width, y + height};
        window.text = windowName ? windowName : "";
        return Windows().Add(std::move(window));
    } catch (...) {
        return nullptr;
    }
}

BOOL DestroyWindow(HWND window) {
    const auto lock = Windows().Lock();
    return Windows().Destroy(window) ? TRUE : FALSE;
}

// A window being destroyed still counts until Release erases it.
BOOL IsWindow(HWND window) {
    const auto lock = Windows().Lock();
    return Windows().Find(window) ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    return w ? w->parent : nullptr;
}

// Moves a child window under another parent, keeping its place in the parent's client area.
// Only child windows move, and never under themselves or their own children.
HWND SetParent(HWND window, HWND parent) {
    const auto lock = Windows().Lock();
    Window* w = Windows().Find(window);
    Window* to = Windows().Find(parent);
    // Null means refusal; a successful move always returns the old parent, which a child window
    // has.
    if (!w || !to || !w->parent || window == parent || Windows().IsAncestor(window, parent)) return nullptr;
    const HWND previous = w->parent;
    // Without this return the handle would be listed twice under the same parent, and the erase
    // below would remove both entries.
    if (previous == parent) return previous;
    try {
        // The only step that can throw comes first, so a failure leaves the tree as it was.
        to->children.push_back(window);
    } catch (...) {
        return nullptr;
    }
    std::erase(Windows().Find(previous)->children, window);
    w->parent = parent;
    return previous;
}

// Siblings follow the parent's list, in which SetParent puts a moved window last. The last
// sibling, a top-level window and any other relation give null.
HWND GetWindow(HWND window, UINT relation) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_HWNDNEXT && w->parent) {
        const std::vector<HWND>& siblings = Windows().Find(w->parent)->children;
        const auto it = std::find(siblings.begin(), siblings.end(), window);
        if (it != siblings.end() && it + 1 != siblings.end()) return *(it + 1);
    }
    return nullptr;
}

// Searches direct children only; of several with the same id the first in the list wins. Listed
// children can be looked up unchecked because Release unlists a window before erasing it.
HWND GetDlgItem(HWND dialog, int id) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(dialog);
    if (!w) return nullptr;
    for (HWND child : w->children) {
        if (Windows().Find(child)->id == id) return child;
    }
    return nullptr;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_ID: return w->id;
    }
    // The remaining indexes name fields that only a dialog uses, so other kinds answer 0.
    if (w->kind != WindowKind::Dialog) return 0;
    switch (index) {
        case DWLP_MSGRESULT: return w->dialogResult;
        case DWLP_DLGPROC: return reinterpret_cast<LONG_PTR>(w->dialogProc);
        case DWLP_USER: return w->dialogUser;
    }
    return 0;
}

// Only a dialog's user value and message result can be written; any other index changes nothing
// and returns 0.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    const auto lock = Windows().Lock();
    Window* w = Windows().Find(window);
    if (!w) return 0;
    LONG_PTR* slot = nullptr;
    if (w->kind == WindowKind::Dialog && index == DWLP_USER) slot = &w->dialogUser;
    if (w->kind == WindowKind::Dialog && index == DWLP_MSGRESULT) slot = &w->dialogResult;
    if (!slot) return 0;
    const LONG_PTR previous = *slot;
    *slot = value;
    return previous;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    if (!text || size <= 0) return 0;
    // Terminated before the window is checked, so an unknown handle still leaves an empty string
    // in the buffer.
    text[0] = '\0';
    if (!w) return 0;
    // Leaves room for the terminator: size 4 and the text "Button" give "But" and 3. The size
    // check above keeps `size - 1` from going negative and turning huge in the cast.
    const std::size_t count = std::min(w->text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, w->text.data(), count);
    text[count] = '\0';
    return static_cast<int>(count);
}

// Returns the earlier visibility, not success. Every command but SW_HIDE just sets the visible
// bit.
BOOL ShowWindow(HWND window, int command) {
    const auto lock = Windows().Lock();
    Window* w = Windows().Find(window);
    if (!w) return FALSE;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        w->style &= ~WS_VISIBLE;
    } else {
        w->style |= WS_VISIBLE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    if (!w || !rect) return FALSE;
    const POINT parentOrigin = w->parent ? polflip::platform::windows::Origin(w->parent) : POINT{0, 0};
    *rect = RECT{w->rect.left + parentOrigin.x, w->rect.top + parentOrigin.y, w->rect.right + parentOrigin.x,
                 w->rect.bottom + parentOrigin.y};
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    const auto lock = Windows().Lock();
    if ((from && !Windows().Find(from)) || (to && !Windows().Find(to))) return 0;
    const POINT a = from ? polflip::platform::windows::Origin(from) : POINT{0, 0};
    const POINT b = to ? polflip::platform::windows::Origin(to) : POINT{0, 0};
    // From origin (110, 70) to origin (100, 50) the shift is (10, 20); a null window stands for
    // the screen at (0, 0).
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed with x in the low word and y in the high one: (10, 20) gives 20 * 65536
    // + 10 = 1310730. Narrowing to WORD first keeps a negative x from spilling into y's half.
    const DWORD offset = static_cast<DWORD>(static_cast<WORD>(dx)) | (static_cast<DWORD>(static_cast<WORD>(dy)) << 16);
    return static_cast<int>(offset);
}

// Calls the handler directly on the calling thread, whichever thread created the window. The
// handler gets the handle, and `w` is not touched afterwards, since the message may destroy the
// window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto lock = Windows().Lock();
    const Window* w = Windows().Find(window);
    if (!w) return 0;
    switch (w->kind) {
        case WindowKind::Button: return polflip::platform::windows::ButtonMessage(window, message, wParam, lParam);
        case WindowKind::Dialog: return polflip::platform::windows::DialogMessage(window, message, wParam, lParam);
        case WindowKind::Plain: return 0;
    }
    return 0;
}

// A null window posts a message to the thread, as in Win32.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto lock = Windows().Lock();
    if (window && !Windows().Find(window)) return FALSE;
    try {
        Windows().Post(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    const auto lock = Windows().Lock();
    if (!msg) return FALSE;
    // Only the PM_REMOVE bit counts; without it the message stays queued and the next call can
    // find it again.
    return Windows().Peek(*msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}
