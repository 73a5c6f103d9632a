// The native window system where it goes beyond what the panel's behaviour tests reach: the
// order of destruction, the queue, templates it refuses, buttons, and our module's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "polflip_module_resources.h"
#include "ui/settings_panel.h"

namespace {

// A classic template with the given dialog style and button items of (class ordinal, style, id).
struct Item {
    WORD classOrdinal;
    DWORD style;
    WORD id;
};

// Lays out a DLGTEMPLATE in memory. The header takes 12 words: style, extended style, item count,
// x, y, cx, cy, then one zero word each for no menu, the default class and an empty title. No font
// block is written, so the style must not contain DS_SETFONT.
std::vector<WORD> Template(DWORD style, const std::vector<Item>& items) {
    std::vector<WORD> words;
    // The low word goes first, as in little-endian memory: 0x40000000 becomes 0x0000, 0x4000.
    auto dword = [&](DWORD v) {
        words.push_back(static_cast<WORD>(v));
        words.push_back(static_cast<WORD>(v >> 16));
    };
    dword(style);
    dword(0);
    words.insert(words.end(), {static_cast<WORD>(items.size()), 0, 0, 40, 20, 0, 0, 0});
    for (const Item& item : items) {
        // Items have to start on a DWORD boundary, so an odd number of words gets one word of
        // padding.
        if (words.size() % 2) words.push_back(0);
        dword(item.style);
        dword(0);
        // After position, size and id, 0xFFFF announces that the class is given as an ordinal. The
        // title is "x" with its terminator, and the last zero says that no creation data follows.
        words.insert(words.end(), {0, 0, 10, 10, item.id, 0xFFFF, item.classOrdinal, 'x', 0, 0});
    }
    return words;
}

// The words need to live only until the call returns, so tests can pass a temporary.
HWND Dialog(const std::vector<WORD>& words, HWND parent, DLGPROC proc = nullptr) {
    return CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(words.data()), parent, proc, 0);
}

// A dialog procedure has no room for a test's own context, so the log is global and a test must
// clear it before the part it checks.
std::vector<std::string> g_log;

INT_PTR Logging(HWND window, UINT message, WPARAM, LPARAM) {
    // Both dialogs share this procedure, and the test's marker in DWLP_USER tells them apart. It
    // is read during WM_NCDESTROY too, so the slot must still be readable then.
    const std::string name = GetWindowLongPtrA(window, DWLP_USER) == 2 ? "inner" : "outer";
    if (message == WM_DESTROY) g_log.push_back("destroy " + name);
    if (message == WM_NCDESTROY) g_log.push_back("ncdestroy " + name);
    return FALSE;
}

HWND NewHost() { return CreateWindowExA(0, "Host", "host", 0, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr); }

class WindowSystem : public testing::Test {
protected:
    void SetUp() override { host_ = NewHost(); }
    // The queue is not tied to one test, so what is left in it is drained for any window and any
    // message; otherwise it would show up in the next test.
    void TearDown() override {
        DestroyWindow(host_);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND host_ = nullptr;
};

TEST_F(WindowSystem, DestroysParentsBeforeChildrenAndReleasesChildrenFirst) {
    const HWND outer = Dialog(Template(WS_CHILD, {}), host_, Logging);
    const HWND inner = Dialog(Template(WS_CHILD, {}), outer, Logging);
    ASSERT_TRUE(outer && inner);
    // The marker can only be set once the dialog exists. Until then inner would be logged as
    // "outer", so the log is cleared after this.
    SetWindowLongPtrA(inner, DWLP_USER, 2);
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(host_));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"destroy outer", "destroy inner", "ncdestroy inner", "ncdestroy outer"}));
    EXPECT_FALSE(IsWindow(outer));
    EXPECT_FALSE(IsWindow(inner));
    EXPECT_FALSE(DestroyWindow(host_)) << "a stale handle stays invalid";
    // The fixture needs a live host again for TearDown. The new window also shows that a handle
    // just destroyed is not handed out again at once.
    host_ = NewHost();
    EXPECT_NE(host_, outer);
    EXPECT_NE(host_, inner);
}

TEST_F(WindowSystem, PostedMessagesWaitUntilTakenAndGoWithTheirWindow) {
    const HWND child = CreateWindowExA(0, "Plain", "", WS_CHILD, 0, 0, 10, 10, host_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PostMessageA(host_, WM_USER + 1, 1, 2));
    ASSERT_TRUE(PostMessageA(child, WM_USER + 2, 3, 4));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 0, 0));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4), WM_USER, 0, 0)) << "not a window";

    MSG msg{};
    // The queued message is WM_USER + 1, so the filter must pass it over and leave it in place for
    // the next calls.
    EXPECT_FALSE(PeekMessageA(&msg, host_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "outside the range";
    // A range of 0 to 0 means no filter. PM_NOREMOVE keeps the message, so the following call
    // finds the same one.
    ASSERT_TRUE(PeekMessageA(&msg, host_, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&msg, host_, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, host_);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 2);
    // A window of -1 selects only messages posted to no window. It is left in the queue for the
    // last check of this test.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE)) << "thread messages";
    EXPECT_EQ(msg.message, WM_USER + 3);

    DestroyWindow(child);
    // By the Win32 rule a window filter also covers that window's children, so the child's message
    // would turn up here if it had outlived the child. The host's own was already taken above.
    EXPECT_FALSE(PeekMessageA(&msg, host_, 0, 0, PM_REMOVE)) << "the child's message went with it";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
}

TEST_F(WindowSystem, RefusesTemplatesItCannotBuildAndLeavesNothing) {
    std::vector<WORD> extended = Template(WS_CHILD, {});
    // An extended template starts with version 1 and the signature 0xFFFF where a classic one has
    // its style, so overwriting two words is enough.
    extended[0] = 1;
    extended[1] = 0xFFFF;
    // The second case puts the static control after a valid button, so the refusal has to cover a
    // template that starts out well.
    const struct {
        const char* what;
        std::vector<WORD> words;
        HWND parent;
    } cases[] = {
        {"an extended template", extended, host_},
        {"a static control", Template(WS_CHILD, {{0x0080, WS_CHILD, 1}, {0x0082, WS_CHILD, 2}}), host_},
        {"a child without a parent", Template(WS_CHILD, {{0x0080, WS_CHILD, 1}}), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dialog(c.words, c.parent), nullptr) << c.what;
        EXPECT_EQ(GetWindow(host_, GW_CHILD), nullptr) << c.what;
    }
}

TEST_F(WindowSystem, ButtonsKeepTheirStateAndNotifyAsTheirStyleSays) {
    const HWND dialog =
        Dialog(Template(WS_CHILD, {{0x0080, BS_AUTOCHECKBOX, 1}, {0x0080, BS_CHECKBOX, 2}, {0x0080, BS_GROUPBOX, 3}}),
               host_, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
                   // Buttons send WM_COMMAND straight to the procedure, where the test could not
                   // see it. Posting it back to the dialog puts it in the queue, to be read with
                   // PeekMessageA.
                   if (message == WM_COMMAND) PostMessageA(window, message, wParam, lParam);
                   return message == WM_COMMAND;
               });
    ASSERT_NE(dialog, nullptr);
    const HWND autoBox = GetDlgItem(dialog, 1), plainBox = GetDlgItem(dialog, 2), group = GetDlgItem(dialog, 3);
    // The item asked only for BS_AUTOCHECKBOX; WS_CHILD is added when the control is made.
    EXPECT_EQ(GetWindowLongPtrA(autoBox, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD | BS_AUTOCHECKBOX));

    // 2 is BST_INDETERMINATE, which a box without a third state has to store as checked.
    SendMessageA(autoBox, BM_SETCHECK, 2, 0);
    EXPECT_EQ(SendMessageA(autoBox, BM_GETCHECK, 0, 0), BST_CHECKED) << "a two-state box";

    MSG msg{};
    // The box is checked at this point, so one click toggles it to unchecked.
    SendMessageA(autoBox, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(autoBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ASSERT_TRUE(PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE));
    // The low word is the control's id and the high word the notification code; BN_CLICKED is 0,
    // so the value is 1.
    EXPECT_EQ(msg.wParam, MAKEWPARAM(1, BN_CLICKED));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(autoBox));

    SendMessageA(plainBox, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(plainBox, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "BS_CHECKBOX leaves it to the dialog";
    ASSERT_TRUE(PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, MAKEWPARAM(2, BN_CLICKED));

    SendMessageA(group, BM_CLICK, 0, 0);
    EXPECT_FALSE(PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE)) << "a group box is not clicked";
}

TEST(ModuleResources, AreOursAloneAndKeptAsStored) {
    const HMODULE ours = polflip::platform::ThisModule();
    const HRSRC found = FindResourceA(ours, MAKEINTRESOURCEA(2000), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(ours, found)));
    const polflip::resources::Resource& compiled = polflip::resources::kModuleResources[0];
    ASSERT_EQ(SizeofResource(ours, found), compiled.size);
    EXPECT_EQ(std::memcmp(bytes, compiled.bytes, compiled.size), 0);

    // A panel is made from a copy; the stored template keeps its style.
    EffectInstance instance{};
    const HWND host = NewHost();
    EXPECT_NE(polflip::ui::CreateSettingsPanel(ours, host, &instance), nullptr);
    // Destroying the host takes the panel with it while the instance it was given is still in
    // scope.
    DestroyWindow(host);
    DWORD style;
    // The pointer was obtained before the panel was made, so a style changed in place would show
    // here.
    std::memcpy(&style, bytes, sizeof style);
    EXPECT_EQ(style, 0x40000040u);

    // Each of these lookups differs from the successful one in a single respect: the module, the
    // id, the type, or a string in place of the id.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(2000), RT_DIALOG), nullptr) << "the program's module";
    EXPECT_EQ(FindResourceA(ours, MAKEINTRESOURCEA(2001), RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(ours, MAKEINTRESOURCEA(2000), MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_EQ(FindResourceA(ours, "SETTINGS", RT_DIALOG), nullptr);
}

}  // namespace
