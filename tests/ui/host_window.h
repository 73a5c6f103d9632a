// The host's side of the window system, as the panel's tests use it: user32 itself in the
// win32 build, natively the window functions that libPolflip.so exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "polflip/polflip.h"

namespace polflip::test {

using Window = PolflipWindow;

struct Rect {
    long left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

struct Posted {
    Window window;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

constexpr unsigned kWmCommand = 0x0111;
constexpr std::uint32_t kWsVisible = 0x10000000;

// A hidden top-level window of the test's own, to be the panel's parent.
Window CreateHostWindow();
void DestroyHostWindow(Window window);

bool IsWindowAlive(Window window);
Window ParentOf(Window window);
void MoveUnder(Window window, Window parent);   // SetParent
std::vector<Window> ChildrenOf(Window window);  // in tab order
Window DialogItem(Window dialog, int id);
int ControlId(Window window);
std::uint32_t StyleOf(Window window);
std::string TextOf(Window window);
void Show(Window window);

void Click(Window button);      // BM_CLICK
int CheckState(Window button);  // BM_GETCHECK

// The WM_COMMAND messages posted to `window` and not yet taken, taken out of the queue.
std::vector<Posted> TakePostedCommands(Window window);

// The window's rectangle in its parent's client area, in pixels.
Rect RectInParent(Window window);
// A rectangle in `dialog`'s dialog units, in pixels (MapDialogRect).
Rect DialogUnitsToPixels(Window dialog, Rect units);

}  // namespace polflip::test
