#include "ui/settings_panel.h"

#include <memory>

#include "ui/dialog_template.h"
#include "ui/settings_panel_ids.h"

namespace polflip::ui {

BOOL CSettingsPanel::OnInitDialog() {
    CModelessDialog::OnInitDialog();
    m_bInitialising = true;
    LoadFromInstance();
    // Writes the flags back as the boxes show them, 0 or 1, without telling the parent.
    StoreToInstance(true);
    m_bInitialising = false;
    return TRUE;
}

void CSettingsPanel::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_RIGHT_CHANNEL, m_checkRight);
    DDX_Control(dx, IDC_LEFT_CHANNEL, m_checkLeft);
    DDX_Control(dx, IDC_GROUP_LABEL, m_groupBox);
    DDX_Check(dx, IDC_LEFT_CHANNEL, m_bLeft);
    DDX_Check(dx, IDC_RIGHT_CHANNEL, m_bRight);
}

bool CSettingsPanel::OnCommand(WORD id, WORD code) {
    if (code == BN_CLICKED && (id == IDC_LEFT_CHANNEL || id == IDC_RIGHT_CHANNEL)) {
        OnChannelClicked();
        return true;
    }
    return false;
}

void CSettingsPanel::OnDestroy() {
    // The window deletes the panel once it is gone; the instance stays the host's.
    m_pInstance = nullptr;
}

void CSettingsPanel::LoadFromInstance() {
    m_bLeft = m_pInstance->flipLeft;
    m_bRight = m_pInstance->flipRight;
    UpdateData(FALSE);
}

void CSettingsPanel::StoreToInstance(bool notify) {
    UpdateData(TRUE);
    m_pInstance->flipLeft = m_bLeft ? 1 : 0;
    m_pInstance->flipRight = m_bRight ? 1 : 0;
    if (notify) NotifyParent();
}

void CSettingsPanel::NotifyParent() {
    if (m_bInitialising) return;
    PostMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(0, kPanelChangedCode), reinterpret_cast<LPARAM>(m_hWnd));
}

// A BS_AUTOCHECKBOX has toggled itself before BN_CLICKED arrives, so the flags follow the boxes.
void CSettingsPanel::OnChannelClicked() {
    if (m_pInstance) StoreToInstance(true);
}

HWND CreateSettingsPanel(HMODULE resources, HWND parent, EffectInstance* instance) {
    auto panel = std::make_unique<CSettingsPanel>();
    panel->SetInstance(instance);
    std::vector<BYTE> dialogTemplate = CopyDialogTemplate(resources, IDD_SETTINGS_PANEL);
    if (!AddTemplateStyle(dialogTemplate, DS_3DLOOK)) return nullptr;
    const auto* head = reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data());
    return CModelessDialog::CreateIndirect(std::move(panel), head, parent, resources);
}

}  // namespace polflip::ui
