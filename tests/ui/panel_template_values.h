// The settings panel's dialog template as hosts are promised it, and its bytes written out
// from these values alone, without windres: what the library's resource must be.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace polflip::test {

struct PanelItem {
    int id;
    std::uint32_t style;
    short x, y, cx, cy;
    const char* text;
};

constexpr int kPanelTemplateId = 2000;
constexpr std::uint32_t kPanelStoredStyle = 0x40000040;   // WS_CHILD | DS_SETFONT
constexpr std::uint32_t kPanelCreatedStyle = 0x40000044;  // and DS_3DLOOK, for the creation only
constexpr short kPanelWidth = 130;
constexpr short kPanelHeight = 27;
constexpr int kLeftChannel = 2000;
constexpr int kRightChannel = 2001;
// The WM_COMMAND wParam a click posts to the host: notification code 0x0400, id 0.
constexpr std::uintptr_t kChangeWParam = 0x04000000;

// In template order, which is also the tab order.
inline constexpr PanelItem kPanelItems[] = {
    {2000, 0x50010003, 3, 11, 55, 10, "Left channel"},
    {2001, 0x50010003, 63, 11, 60, 10, "Right channel"},
    {2002, 0x50000007, 0, 0, 130, 27, "Polflip:"},
};

// A classic DLGTEMPLATE: no menu, the default class, no title, 8 point "MS Sans Serif"; each
// item DWORD-aligned, of class ordinal 0x0080, without creation data.
inline std::vector<std::uint8_t> ExpectedPanelTemplate() {
    std::vector<std::uint8_t> bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto text = [&](const char* s) {
        for (; *s; ++s) put(static_cast<unsigned char>(*s), 2);
        put(0, 2);
    };
    put(kPanelStoredStyle, 4);
    put(0, 4);  // extended style
    put(3, 2);  // items
    for (short v : {short{0}, short{0}, kPanelWidth, kPanelHeight}) put(static_cast<std::uint16_t>(v), 2);
    put(0, 2);  // menu
    put(0, 2);  // class
    put(0, 2);  // title
    put(8, 2);
    text("MS Sans Serif");
    for (const PanelItem& item : kPanelItems) {
        while (bytes.size() % 4) bytes.push_back(0);
        put(item.style, 4);
        put(0, 4);
        for (short v : {item.x, item.y, item.cx, item.cy}) put(static_cast<std::uint16_t>(v), 2);
        put(static_cast<std::uint16_t>(item.id), 2);
        put(0xFFFF, 2);
        put(0x0080, 2);
        text(item.text);
        put(0, 2);  // creation data
    }
    return bytes;
}

}  // namespace polflip::test
