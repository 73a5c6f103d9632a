/*
 * Copies a dialog resource into a byte vector and ORs style bits into that copy, finding the style
 * field by the layout its first four bytes announce.
 */
#include "ui/dialog_template.h"

#include <cstring>

namespace polflip::ui {
namespace {

// An extended template starts with the version 1 and the signature 0xFFFF; its style follows
// the help ID and the extended style.
constexpr std::size_t kExtendedStyleOffset = 12;
// Version and signature 4 bytes, help ID, extended style and style 12, item count 2, position and
// size 8: 26.
constexpr std::size_t kExtendedHeadSize = 26;

bool IsExtended(const std::vector<BYTE>& bytes) {
    return bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
}

}  // namespace

std::vector<BYTE> CopyDialogTemplate(HMODULE module, WORD id) {
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
    if (!resource) return {};
    const HGLOBAL loaded = LoadResource(module, resource);
    const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes) return {};
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, resource));
}

bool AddTemplateStyle(std::vector<BYTE>& dialogTemplate, DWORD styles) {
    const bool extended = IsExtended(dialogTemplate);
    // A failed copy arrives here empty, counts as classic and is refused, 0 being less than the
    // 18-byte header.
    if (dialogTemplate.size() < (extended ? kExtendedHeadSize : sizeof(DLGTEMPLATE))) return false;
    BYTE* at = dialogTemplate.data() + (extended ? kExtendedStyleOffset : 0);
    DWORD style;
    std::memcpy(&style, at, sizeof style);
    style |= styles;
    std::memcpy(at, &style, sizeof style);
    return true;
}

}  // namespace polflip::ui
