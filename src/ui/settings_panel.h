// The settings panel: one check box per channel, editing the two flags of one instance in
// place, and telling the parent window of every click with a posted WM_COMMAND.
#pragma once

#include "platform/platform.h"
#include "polflip/polflip.h"

namespace polflip::ui {

// The change notification: WM_COMMAND with control ID 0 and this notification code, lParam the
// panel's window.
constexpr WORD kPanelChangedCode = 0x0400;

// Creates the panel for `instance` as a hidden child of `parent`, from the template in
// `resources` (our own module), shown with the 3D look for this creation. Returns the panel's
// window, or null when none was made; nothing of the panel is left then.
HWND CreateSettingsPanel(HMODULE resources, HWND parent, EffectInstance* instance);

}  // namespace polflip::ui
