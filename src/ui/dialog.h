// The little of a dialog framework that the settings panel needs, on plain user32: a modeless
// dialog made from an in-memory template, whose window owns the object and deletes it when the
// window is destroyed; WM_INITDIALOG, WM_COMMAND and WM_DESTROY routed to virtual handlers; and
// the exchange of values between members and controls.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace polflip::ui {

// A control member, attached to its dialog item by DDX_Control.
class CButton {
public:
    HWND m_hWnd = nullptr;
};

// One run of DoDataExchange: members to controls, or controls to members when saving.
struct CDataExchange {
    HWND m_hDialog;
    bool m_bSaveAndValidate;
};

// Attaches `control` to dialog item `id`, once.
void DDX_Control(CDataExchange& dx, int id, CButton& control);
// Exchanges the check state of item `id` with `value`, as 0 (clear) or 1 (set); a value other
// than 0, 1 or 2 shows as clear.
void DDX_Check(CDataExchange& dx, int id, BOOL& value);

class CModelessDialog {
public:
    CModelessDialog() = default;
    virtual ~CModelessDialog() = default;
    CModelessDialog(const CModelessDialog&) = delete;
    CModelessDialog& operator=(const CModelessDialog&) = delete;

    // Creates the dialog's window from `dialogTemplate` as a child of `parent`. From
    // WM_INITDIALOG on the window owns the object; an object whose window never came to be is
    // deleted before the call returns. Returns the window, or null.
    static HWND CreateIndirect(std::unique_ptr<CModelessDialog> dialog, const DLGTEMPLATE* dialogTemplate,
                               HWND parent, HINSTANCE instance);

    HWND m_hWnd = nullptr;

protected:
    // Runs the first exchange towards the controls.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange&) {}
    // WM_COMMAND from control `id`; true when handled.
    virtual bool OnCommand(WORD, WORD) { return false; }
    virtual void OnDestroy() {}

    // Runs DoDataExchange, controls to members when `saveAndValidate`.
    BOOL UpdateData(BOOL saveAndValidate);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace polflip::ui
