// Dialog templates out of a module's resources, copied so that one creation can change its
// style without writing the stored resource.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace polflip::ui {

// The bytes of dialog resource `id` in `module`; empty when the module has none. The copy is
// DWORD-aligned, as a template handed to CreateDialogIndirectParamA must be.
std::vector<BYTE> CopyDialogTemplate(HMODULE module, WORD id);

// Adds `styles` to the style double-word of a template copy (classic or extended); false when
// the bytes are too short to be a template.
bool AddTemplateStyle(std::vector<BYTE>& dialogTemplate, DWORD styles);

}  // namespace polflip::ui
