// The settings panel as a host sees it: made with CreateSettingsWindow inside a window of the
// host's own, inspected, clicked and destroyed through the window system. In the win32 build
// this test program carries a dialog 2000 of its own, which the panel must never pick up.
#include <gtest/gtest.h>

#include "allocation_fault.h"
#include "host_window.h"
#include "panel_template_values.h"
#include "plugin_library.h"

namespace polflip::test {
namespace {

// The reference is bound while the program initialises its globals, so Plugin() must work without
// any setup from main().
const PluginApi& api = Plugin();

class SettingsPanel : public testing::Test {
protected:
    void SetUp() override {
        host_ = CreateHostWindow();
        ASSERT_TRUE(IsWindowAlive(host_));
        // A failed assertion in SetUp keeps the test body from running, so tests may use instance_
        // without checking it.
        ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance_), 1);
    }
    void TearDown() override {
        // The host goes first because a panel still open on it writes to the instance; freeing the
        // instance earlier would leave that panel with a dangling pointer.
        DestroyHostWindow(host_);
        api.Free(instance_);
    }

    // The flags are set before the call because the boxes take their state from the instance when
    // the panel is made. The check is an EXPECT since ASSERT macros cannot be used in a function
    // that returns a value.
    Window Create(int left, int right) {
        instance_->flipLeft = static_cast<uint8_t>(left);
        instance_->flipRight = static_cast<uint8_t>(right);
        const Window panel = reinterpret_cast<Window>(api.CreateSettingsWindow(host_, instance_));
        EXPECT_TRUE(IsWindowAlive(panel));
        return panel;
    }

    void ExpectFlags(int left, int right) {
        EXPECT_EQ(instance_->flipLeft, left);
        EXPECT_EQ(instance_->flipRight, right);
    }

    Window host_ = nullptr;
    EffectInstance* instance_ = nullptr;
};

TEST_F(SettingsPanel, IsAHiddenChildOfTheHostAtItsOriginInDialogUnits) {
    const Window panel = Create(0, 0);
    EXPECT_EQ(ParentOf(panel), host_);
    EXPECT_EQ(StyleOf(panel) & kWsVisible, 0u) << "showing the panel is the host's business";
    // Masking before comparing requires all the expected bits but tolerates others.
    EXPECT_EQ(StyleOf(panel) & kPanelCreatedStyle, kPanelCreatedStyle);
    EXPECT_EQ(RectInParent(panel), DialogUnitsToPixels(panel, Rect{0, 0, kPanelWidth, kPanelHeight}));
    EXPECT_TRUE(TakePostedCommands(host_).empty());
}

TEST_F(SettingsPanel, HoldsTheControlsOfItsTemplateInTabOrder) {
    const Window panel = Create(0, 0);
    const std::vector<Window> controls = ChildrenOf(panel);
    // This must be an ASSERT, since the loop indexes kPanelItems by the number of controls found.
    ASSERT_EQ(controls.size(), std::size(kPanelItems));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const PanelItem& item = kPanelItems[i];
        SCOPED_TRACE(item.text);
        EXPECT_EQ(ControlId(controls[i]), item.id);
        EXPECT_EQ(DialogItem(panel, item.id), controls[i]);
        EXPECT_EQ(StyleOf(controls[i]), item.style);
        EXPECT_EQ(TextOf(controls[i]), item.text);
        // Position and size map to pixels separately, as the dialog manager places controls.
        const Rect at = DialogUnitsToPixels(panel, Rect{item.x, item.y, item.cx, item.cy});
        // After mapping, right and bottom hold the width and height in pixels. Mapping the far
        // edge directly could round differently: with a base width of 6 pixels per 4 units, x = 7
        // and cx = 7 give 11 + 11 = 22, but 14 units give 21.
        EXPECT_EQ(RectInParent(controls[i]), (Rect{at.left, at.top, at.left + at.right, at.top + at.bottom}));
    }
}

TEST_F(SettingsPanel, BoxesShowTheFlagsAndCreationPostsNothing) {
    const struct { int left, right; } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.left << ", " << c.right);
        const Window panel = Create(c.left, c.right);
        EXPECT_EQ(CheckState(DialogItem(panel, kLeftChannel)), c.left);
        EXPECT_EQ(CheckState(DialogItem(panel, kRightChannel)), c.right);
        ExpectFlags(c.left, c.right);
        EXPECT_TRUE(TakePostedCommands(host_).empty()) << "creation writes the flags back silently";
        // Each round removes its panel, so the next one starts on an empty host, and destruction
        // is shown to post nothing either.
        DestroyHostWindow(panel);
        EXPECT_TRUE(TakePostedCommands(host_).empty());
    }
}

TEST_F(SettingsPanel, EachClickWritesBothFlagsAndPostsOneNotification) {
    const Window panel = Create(1, 0);
    Show(panel);
    // Each row builds on the one before, so their order matters: from (1, 0) the clicks lead to
    // (1, 1), (0, 1), (0, 0) and back to (1, 0).
    const struct {
        int box;
        int left, right;
    } clicks[] = {{kRightChannel, 1, 1}, {kLeftChannel, 0, 1}, {kRightChannel, 0, 0}, {kLeftChannel, 1, 0}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << "click on " << click.box << " to " << click.left << ", " << click.right);
        Click(DialogItem(panel, click.box));
        ExpectFlags(click.left, click.right);
        // Taking the commands empties the queue, so the count is for this click alone.
        const std::vector<Posted> posted = TakePostedCommands(host_);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].window, host_);
        EXPECT_EQ(posted[0].message, kWmCommand);
        EXPECT_EQ(posted[0].wParam, kChangeWParam);
        // The notification identifies the panel, not the box that was clicked.
        EXPECT_EQ(posted[0].lParam, reinterpret_cast<std::intptr_t>(panel));
    }
}

TEST_F(SettingsPanel, AClickWritesWhatThePanelShowsOverChangesMadeBehindIt) {
    const Window panel = Create(0, 0);
    Show(panel);
    instance_->flipLeft = 1;  // as LoadPreset would, while the panel is open
    instance_->flipRight = 1;
    // Both boxes are still unchecked although the flags are now 1 and 1. The click checks the left
    // one, and writing both boxes back gives (1, 0), which overwrites the right flag.
    Click(DialogItem(panel, kLeftChannel));
    ExpectFlags(1, 0);
    EXPECT_EQ(TakePostedCommands(host_).size(), 1u);
}

TEST_F(SettingsPanel, NotifiesTheParentItHasAtTheTimeOfTheClick) {
    const Window panel = Create(0, 0);
    Show(panel);
    const Window other = CreateHostWindow();
    // The panel was created under host_, so a parent remembered from creation would send the
    // notification to the wrong queue.
    MoveUnder(panel, other);
    ASSERT_EQ(ParentOf(panel), other);
    Click(DialogItem(panel, kRightChannel));
    ExpectFlags(0, 1);
    EXPECT_TRUE(TakePostedCommands(host_).empty());
    const std::vector<Posted> posted = TakePostedCommands(other);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, other);
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<std::intptr_t>(panel));
    // The fixture does not know this window, so the test destroys it, and the panel with it,
    // before TearDown frees the instance.
    DestroyHostWindow(other);
    EXPECT_FALSE(IsWindowAlive(panel));
}

TEST_F(SettingsPanel, DestroyingTheParentFreesThePanelAndLeavesTheInstance) {
    instance_->flipRight = 1;
    long whileOpen = 0, afterwards = 0;
    Window panel = nullptr;
    {
        // With 0 the object is used purely to count; the memory test passes 1 and up to choose
        // which allocation fails. The figures are copied out and checked after the scope, so that
        // allocations by the test framework do not disturb them.
        AllocationFault counting(0);
        const Window parent = CreateHostWindow();
        panel = reinterpret_cast<Window>(api.CreateSettingsWindow(parent, instance_));
        whileOpen = counting.Outstanding();
        DestroyHostWindow(parent);
        afterwards = counting.Outstanding();
    }
    EXPECT_NE(panel, nullptr);
    EXPECT_GE(whileOpen, 1) << "the panel object is allocated";
    EXPECT_EQ(afterwards, 0) << "destroying the parent released the panel";
    EXPECT_FALSE(IsWindowAlive(panel));
    ExpectFlags(0, 1);
    EXPECT_EQ(instance_->streamBuffers, nullptr);
    EXPECT_TRUE(TakePostedCommands(host_).empty());
}

TEST_F(SettingsPanel, DestroyingThePanelFreesItAndKeepsTheHost) {
    const Window first = Create(0, 0);  // the window system settles in
    DestroyHostWindow(first);
    long afterwards = 0;
    {
        AllocationFault counting(0);
        // The entry point is called directly because Create() contains a check of its own, which
        // does not belong in the counted scope.
        const Window panel = reinterpret_cast<Window>(api.CreateSettingsWindow(host_, instance_));
        DestroyHostWindow(panel);
        afterwards = counting.Outstanding();
    }
    EXPECT_EQ(afterwards, 0);
    EXPECT_TRUE(IsWindowAlive(host_));
    EXPECT_TRUE(ChildrenOf(host_).empty());
    EXPECT_TRUE(TakePostedCommands(host_).empty());
}

TEST_F(SettingsPanel, NoPanelWithoutAParentOrAnInstance) {
    // This handle was valid once, which makes it a different case from a null parent.
    const Window gone = CreateHostWindow();
    DestroyHostWindow(gone);
    std::intptr_t withoutParent, withoutInstance, withADestroyedParent;
    long outstanding = 0;
    {
        // One counter spans the three calls, so the final figure covers what any of them left
        // behind.
        AllocationFault counting(0);
        withoutParent = api.CreateSettingsWindow(nullptr, instance_);
        withoutInstance = api.CreateSettingsWindow(host_, nullptr);
        withADestroyedParent = api.CreateSettingsWindow(gone, instance_);
        outstanding = counting.Outstanding();
    }
    EXPECT_EQ(withoutParent, 0);
    EXPECT_EQ(withoutInstance, 0);
    EXPECT_EQ(withADestroyedParent, 0);
    EXPECT_EQ(outstanding, 0) << "a panel without a window is released";
    EXPECT_TRUE(ChildrenOf(host_).empty());
}

TEST_F(SettingsPanel, RunningOutOfMemoryMakesNoPanelAndLeavesNothing) {
    DestroyHostWindow(Create(1, 0));  // the window system settles in
    {
        // The first exception a runtime raises may set up its unwinder for good; that is not ours.
        AllocationFault warmUp(1);
        api.CreateSettingsWindow(host_, instance_);
    }
    // Round n makes the n-th allocation fail. If a panel takes three, rounds 1 to 3 fail and round
    // 4 runs through, which ends the loop.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        std::intptr_t result;
        bool failed;
        long outstanding;
        {
            AllocationFault fault(n);
            result = api.CreateSettingsWindow(host_, instance_);
            failed = fault.Failed();
            outstanding = fault.Outstanding();
        }
        if (!failed) {
            EXPECT_NE(result, 0);
            // Ending at n = 1 would mean that no allocation was ever reached and that the failure
            // path went untested.
            EXPECT_GE(n, 2) << "creating a panel allocates";
            break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(outstanding, 0);
        EXPECT_TRUE(ChildrenOf(host_).empty());
        EXPECT_EQ(instance_->flipLeft, 1);
        EXPECT_TRUE(TakePostedCommands(host_).empty());
        // Bounds the loop in case creation keeps failing however far n advances.
        ASSERT_LT(n, 1000);
    }
}

}  // namespace
}  // namespace polflip::test
