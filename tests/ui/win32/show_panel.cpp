// Shows the settings panel in a window of this program's own, as a host would, for a look or a
// screenshot (scripts/screenshot-panel.sh). Quits after the seconds given (default 10) or when
// the window is closed; prints the flags after each click.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "plugin_library.h"

namespace {

// Global because HostProc reads the flags from it; main fills it before the panel exists.
EffectInstance* g_instance = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (wParam == 0x04000000) {
                std::printf("flags %d %d\n", g_instance->flipLeft, g_instance->flipRight);
                std::fflush(stdout);
            }
            return 0;
        case WM_TIMER:
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const polflip::test::PluginApi& api = polflip::test::Plugin();
    const UINT seconds = argc > 1 ? static_cast<UINT>(std::atoi(argv[1])) : 10;

    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "PolflipShowPanel";
    RegisterClassA(&wc);
    const HWND host = CreateWindowExA(0, wc.lpszClassName, "Polflip settings", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                      0, 320, 120, nullptr, nullptr, wc.hInstance, nullptr);

    api.Initialize(nullptr, nullptr, nullptr, &g_instance);
    g_instance->flipLeft = 1;
    const HWND panel = reinterpret_cast<HWND>(api.CreateSettingsWindow(host, g_instance));
    if (!panel) {
        std::fprintf(stderr, "no settings panel\n");
        return 1;
    }
    SetWindowPos(panel, nullptr, 12, 12, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(panel, SW_SHOW);
    ShowWindow(host, SW_SHOW);
    SetTimer(host, 1, seconds * 1000, nullptr);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(panel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    api.Free(g_instance);
    return 0;
}
