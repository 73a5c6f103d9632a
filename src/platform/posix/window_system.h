// The state behind the native window functions: every window of the process and the posted
// messages of every thread. Internal to the stand-ins in window_*.cpp.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window_api.h"

namespace polflip::platform::windows {

enum class WindowKind { Plain, Dialog, Button };

struct Window {
    HWND handle = nullptr;
    HWND parent = nullptr;       // null for a top-level window
    std::vector<HWND> children;  // in creation order, which is the tab order of a dialog
    WindowKind kind = WindowKind::Plain;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    RECT rect{};  // pixels, in the parent's client area (the screen if top-level)
    std::string text;
    bool destroying = false;
    std::thread::id thread;  // the creating thread, whose queue gets the window's posts

    int checkState = BST_UNCHECKED;  // buttons

    DLGPROC dialogProc = nullptr;  // dialogs
    LONG_PTR dialogUser = 0;
    LONG_PTR dialogResult = 0;
};

// Pixels per dialog unit: base units of a dialog in its 8-point font.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// Every window function holds the system's lock for its whole call, window procedures
// included: windows of different threads share one table, and a window's code calls back in
// on the same thread. A posted message goes to the queue of the window's thread (of the
// poster for a null window), and PeekMessageA takes only the calling thread's messages.
class WindowSystem {
public:
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

    // The window of `handle`, or null. Pointers stay valid until that window is destroyed; a
    // caller re-finds its window after anything that may run a window's code.
    Window* Find(HWND handle);

    // Adds a window under `parent` (null: top-level); returns its new handle.
    HWND Add(Window window);

    // Destroys the window and its children as Win32 does: WM_DESTROY to the window, then down
    // through its children; WM_NCDESTROY from the children up. Their posted messages go too.
    bool Destroy(HWND handle);

    void Post(const MSG& msg);
    bool Peek(MSG& msg, HWND filter, UINT first, UINT last, bool remove);

    bool IsAncestor(HWND ancestor, HWND window);

private:
    void SendDestroy(HWND handle);
    void Release(HWND handle);

    struct Posted {
        std::thread::id thread;
        MSG msg;
    };

    std::recursive_mutex mutex_;
    std::map<HWND, std::unique_ptr<Window>> windows_;
    std::deque<Posted> queue_;
    UINT_PTR nextHandle_ = 0x10000;
};

// The process's window system.
WindowSystem& Windows();

// The messages a button handles itself.
LRESULT ButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// The messages a dialog hands to its dialog procedure.
LRESULT DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace polflip::platform::windows
