// Polflip.dll's resources as the Windows loader hands them out: its version and one dialog, byte
// for byte the template compiled from the library's .rc file, still as stored after a panel was
// made from it, and never confused with the dialog 2000 of the program that loaded the library.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_template_values.h"
#include "plugin_library.h"
#include "polflip_module_resources.h"

namespace polflip::test {
namespace {

const PluginApi& api = Plugin();

HMODULE Dll() { return static_cast<HMODULE>(PluginHandle()); }

std::string Id(LPCSTR name) {
    // An integer id travels in the pointer itself and must not be read as a string, so this test
    // comes first. Id 2000 becomes "#2000".
    if (!IS_INTRESOURCE(name)) return name;
    std::string id = "#";
    id += std::to_string(reinterpret_cast<UINT_PTR>(name));
    return id;
}

// The enumeration passes its LONG_PTR through untouched, so it carries the address of the caller's
// vector. Returning TRUE keeps the enumeration going; FALSE would end it after the first entry.
// The two callbacks below work alike.
BOOL CALLBACK AddType(HMODULE, LPSTR type, LONG_PTR list) {
    reinterpret_cast<std::vector<std::string>*>(list)->push_back(Id(type));
    return TRUE;
}
BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    reinterpret_cast<std::vector<std::string>*>(list)->push_back(Id(name));
    return TRUE;
}
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// The stored dialog 2000 of `module`, as the loader maps it (read-only).
std::vector<std::uint8_t> StoredDialog(HMODULE module) {
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kPanelTemplateId), RT_DIALOG);
    // An absent dialog gives an empty vector, which callers have to tell apart from a real
    // template.
    if (!resource) return {};
    // LockResource points into the mapped module, so nothing is released here and the bytes are
    // copied out.
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(module, resource));
}

DWORD StoredStyle(HMODULE module) {
    const std::vector<std::uint8_t> bytes = StoredDialog(module);
    // The style is the template's first four bytes, lowest first: 40 00 00 40 gives 0x40000040.
    // The top byte is widened to DWORD before shifting, because a shift by 24 could reach the sign
    // bit of an int. Fewer than four bytes give 0.
    return bytes.size() >= 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24 : 0;
}

// Destroys the window at the end of the test's scope, which is after the test has freed its
// instance. A test must therefore destroy its panel itself before calling Free.
struct HostWindow {
    HostWindow()
        : window(CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr)) {}
    ~HostWindow() { DestroyWindow(window); }
    HWND window;
};

TEST(DllResources, AreOneDialog2000InUsEnglishAndTheVersion) {
    std::vector<std::string> types, names;
    std::vector<WORD> languages;
    EnumResourceTypesA(Dll(), AddType, reinterpret_cast<LONG_PTR>(&types));
    EnumResourceNamesA(Dll(), RT_DIALOG, AddName, reinterpret_cast<LONG_PTR>(&names));
    EnumResourceLanguagesA(Dll(), RT_DIALOG, MAKEINTRESOURCEA(kPanelTemplateId), AddLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    // Whole vectors are compared, so an extra type, name or language fails as surely as a missing
    // one.
    EXPECT_EQ(types, (std::vector<std::string>{"#5", "#16"})) << "RT_DIALOG and RT_VERSION, nothing else";
    EXPECT_EQ(names, std::vector<std::string>{"#2000"});
    EXPECT_EQ(languages, std::vector<WORD>{1033});
}

TEST(DllResources, TheDialogIsTheCompiledTemplateByteForByte) {
    const resources::Resource& compiled = resources::kModuleResources[0];
    const std::vector<std::uint8_t> stored = StoredDialog(Dll());
    // The stored bytes are held against two sources, the compiled resource and the expected
    // template, so a change to just one of them shows.
    EXPECT_EQ(stored, std::vector<std::uint8_t>(compiled.bytes, compiled.bytes + compiled.size));
    EXPECT_EQ(stored, ExpectedPanelTemplate());
}

TEST(DllResources, MakingAPanelLeavesTheStoredStyleAsItWas) {
    HostWindow host;
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    const HWND panel = reinterpret_cast<HWND>(api.CreateSettingsWindow(host.window, instance));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetWindowLongA(panel, GWL_STYLE) & DS_3DLOOK, DS_3DLOOK) << "the creation's own style";
    // Read while the panel is open, when a style changed in the mapped resource itself would be
    // visible.
    EXPECT_EQ(StoredStyle(Dll()), kPanelStoredStyle);
    DestroyWindow(panel);
    api.Free(instance);
}

TEST(DllResources, TheProgramsOwnDialog2000IsNotThePanels) {
    const std::vector<std::uint8_t> programs = StoredDialog(GetModuleHandleA(nullptr));
    // Without this check an empty result would differ from the library's dialog and let the next
    // comparison pass for nothing.
    ASSERT_FALSE(programs.empty()) << "this program carries a dialog 2000 of its own";
    EXPECT_NE(programs, StoredDialog(Dll()));

    HostWindow host;
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    const HWND panel = reinterpret_cast<HWND>(api.CreateSettingsWindow(host.window, instance));
    ASSERT_NE(panel, nullptr);
    // The buffer starts empty, so if the control is missing the comparison fails on an empty text.
    char text[64] = "";
    GetWindowTextA(GetDlgItem(panel, 2000), text, sizeof text);
    EXPECT_STREQ(text, "Left channel");
    EXPECT_NE(GetDlgItem(panel, 2002), nullptr);
    EXPECT_EQ(GetWindowLongA(panel, GWL_STYLE) & WS_VISIBLE, 0);
    DestroyWindow(panel);
    api.Free(instance);
}

}  // namespace
}  // namespace polflip::test
