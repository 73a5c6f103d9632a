#include "ui/dialog.h"

namespace polflip::ui {
namespace {

// Handed to the window with WM_INITDIALOG, the first message that can carry it. `adopted`
// tells CreateIndirect afterwards whether the window took the object, without touching an
// object that the window may already have deleted.
struct Creation {
    CModelessDialog* dialog;
    bool adopted;
};

}  // namespace

void DDX_Control(CDataExchange& dx, int id, CButton& control) {
    if (!control.m_hWnd) control.m_hWnd = GetDlgItem(dx.m_hDialog, id);
}

void DDX_Check(CDataExchange& dx, int id, BOOL& value) {
    const HWND item = GetDlgItem(dx.m_hDialog, id);
    if (dx.m_bSaveAndValidate) {
        value = static_cast<BOOL>(SendMessageA(item, BM_GETCHECK, 0, 0));
        return;
    }
    if (value < 0 || value > 2) value = 0;
    SendMessageA(item, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

HWND CModelessDialog::CreateIndirect(std::unique_ptr<CModelessDialog> dialog, const DLGTEMPLATE* dialogTemplate,
                                     HWND parent, HINSTANCE instance) {
    Creation creation{dialog.get(), false};
    const HWND window = CreateDialogIndirectParamA(instance, dialogTemplate, parent, &CModelessDialog::DialogProc,
                                                   reinterpret_cast<LPARAM>(&creation));
    if (creation.adopted) dialog.release();
    return window;
}

BOOL CModelessDialog::OnInitDialog() { return UpdateData(FALSE); }

BOOL CModelessDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx{m_hWnd, saveAndValidate != FALSE};
    DoDataExchange(dx);
    return TRUE;
}

// The object is deleted on WM_NCDESTROY, the last message its window receives, so no message
// can reach a deleted object; WM_DESTROY, which comes before the controls are destroyed, only
// runs OnDestroy. No exception leaves this procedure: user32 called it.
INT_PTR CALLBACK CModelessDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        // A WM_INITDIALOG sent later by anyone else carries no Creation and is ignored.
        if (message == WM_INITDIALOG && !GetWindowLongPtrA(window, DWLP_USER)) {
            auto* creation = reinterpret_cast<Creation*>(lParam);
            CModelessDialog* self = creation->dialog;
            creation->adopted = true;
            self->m_hWnd = window;
            SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            return self->OnInitDialog();
        }
        auto* self = reinterpret_cast<CModelessDialog*>(GetWindowLongPtrA(window, DWLP_USER));
        if (!self) return FALSE;
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrA(window, DWLP_USER, 0);
            self->m_hWnd = nullptr;
            delete self;
            return FALSE;
        }
        return self->Handle(message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

INT_PTR CModelessDialog::Handle(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
    }
    return FALSE;
}

}  // namespace polflip::ui
