// The settings panel: one check box per channel, editing the two flags of one instance in
// place, and telling the parent window of every click with a posted WM_COMMAND.
#pragma once

#include "platform/platform.h"
#include "polflip/polflip.h"
#include "ui/dialog.h"

namespace polflip::ui {

// The change notification: WM_COMMAND with control ID 0 and this notification code, lParam the
// panel's window.
constexpr WORD kPanelChangedCode = 0x0400;

class CSettingsPanel : public CModelessDialog {
public:
    CSettingsPanel() = default;

    // The instance whose flags the panel edits; it must outlive the panel's window.
    void SetInstance(EffectInstance* instance) { m_pInstance = instance; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    bool OnCommand(WORD id, WORD code) override;
    void OnDestroy() override;

private:
    void LoadFromInstance();
    void StoreToInstance(bool notify);
    void NotifyParent();
    void OnChannelClicked();

    bool m_bInitialising = false;       // no notification while OnInitDialog fills the boxes
    EffectInstance* m_pInstance = nullptr;  // not owned
    CButton m_checkRight;
    CButton m_checkLeft;
    CButton m_groupBox;
    BOOL m_bLeft = FALSE;
    BOOL m_bRight = FALSE;
};

// Creates the panel for `instance` as a hidden child of `parent`, from the template in
// `resources` (our own module), shown with the 3D look for this creation. Returns the panel's
// window, or null when none was made; the panel then no longer exists either.
HWND CreateSettingsPanel(HMODULE resources, HWND parent, EffectInstance* instance);

}  // namespace polflip::ui
