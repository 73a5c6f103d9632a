// One dialog procedure for the panel's few messages. The panel's state is the instance it
// edits, held in a small record that its window owns from WM_INITDIALOG to WM_NCDESTROY.
#include "ui/settings_panel.h"

#include <memory>

#include "flags/instance_flags.h"
#include "ui/dialog_template.h"
#include "ui/settings_panel_ids.h"

namespace polflip::ui {
namespace {

struct Panel {
    EffectInstance* instance;  // not owned; null once the window is being destroyed
};

// Handed to the window with WM_INITDIALOG, the first message that can carry it. `adopted`
// tells CreateSettingsPanel afterwards whether the window took the panel, without touching a
// panel that the window may already have deleted.
struct Creation {
    Panel* panel;
    bool adopted;
};

bool IsChecked(HWND dialog, int id) { return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) != 0; }

// The boxes show the flags; a byte other than 0, 1 or 2 shows as clear.
void ShowFlag(HWND dialog, int id, std::uint8_t flag) {
    SendMessageA(GetDlgItem(dialog, id), BM_SETCHECK, flag <= 2 ? flag : 0, 0);
}

// Both flags as the boxes show them, 0 or 1.
void StoreBoxes(HWND dialog, EffectInstance& instance) {
    StoreFlags(instance, Flags{static_cast<std::uint8_t>(IsChecked(dialog, IDC_LEFT_CHANNEL) ? 1 : 0),
                               static_cast<std::uint8_t>(IsChecked(dialog, IDC_RIGHT_CHANNEL) ? 1 : 0)});
}

INT_PTR OnInitDialog(HWND dialog, Creation& creation) {
    creation.adopted = true;
    Panel* panel = creation.panel;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(panel));
    const Flags flags = LoadFlags(*panel->instance);
    ShowFlag(dialog, IDC_LEFT_CHANNEL, flags.left);
    ShowFlag(dialog, IDC_RIGHT_CHANNEL, flags.right);
    // Writes the flags back as the boxes show them, without telling the parent.
    StoreBoxes(dialog, *panel->instance);
    return TRUE;
}

// A BS_AUTOCHECKBOX has toggled itself before BN_CLICKED arrives, so the flags follow the boxes.
void OnChannelClicked(HWND dialog, Panel& panel) {
    StoreBoxes(dialog, *panel.instance);
    PostMessageA(GetParent(dialog), WM_COMMAND, MAKEWPARAM(0, kPanelChangedCode), reinterpret_cast<LPARAM>(dialog));
}

// The panel is deleted on WM_NCDESTROY, the last message its window receives, so no message
// can reach a deleted panel. No exception leaves this procedure: user32 called it.
INT_PTR CALLBACK PanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        auto* panel = reinterpret_cast<Panel*>(GetWindowLongPtrA(dialog, DWLP_USER));
        switch (message) {
            case WM_INITDIALOG:
                // A WM_INITDIALOG sent later by anyone else carries no Creation and is ignored.
                return panel ? FALSE : OnInitDialog(dialog, *reinterpret_cast<Creation*>(lParam));
            case WM_COMMAND: {
                const WORD id = LOWORD(wParam);
                if (!panel || !panel->instance || HIWORD(wParam) != BN_CLICKED ||
                    (id != IDC_LEFT_CHANNEL && id != IDC_RIGHT_CHANNEL)) {
                    return FALSE;
                }
                OnChannelClicked(dialog, *panel);
                return TRUE;
            }
            case WM_DESTROY:
                // The instance stays the host's; no click from here on writes it.
                if (panel) panel->instance = nullptr;
                return FALSE;
            case WM_NCDESTROY:
                SetWindowLongPtrA(dialog, DWLP_USER, 0);
                delete panel;
                return FALSE;
        }
    } catch (...) {
    }
    return FALSE;
}

}  // namespace

HWND CreateSettingsPanel(HMODULE resources, HWND parent, EffectInstance* instance) {
    auto panel = std::make_unique<Panel>(Panel{instance});
    std::vector<BYTE> dialogTemplate = CopyDialogTemplate(resources, IDD_SETTINGS_PANEL);
    if (!AddTemplateStyle(dialogTemplate, DS_3DLOOK)) return nullptr;
    Creation creation{panel.get(), false};
    const HWND window =
        CreateDialogIndirectParamA(resources, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), parent,
                                   &PanelProc, reinterpret_cast<LPARAM>(&creation));
    // The window adopted the panel: it deletes it on WM_NCDESTROY.
    if (creation.adopted) static_cast<void>(panel.release());
    return window;
}

}  // namespace polflip::ui
