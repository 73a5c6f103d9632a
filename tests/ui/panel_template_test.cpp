// The dialog template compiled from the library's .rc file is the one hosts are promised, byte
// for byte, and the only resource there is.
#include <gtest/gtest.h>

#include <vector>

#include "panel_template_values.h"
#include "polflip_module_resources.h"

namespace polflip::test {
namespace {

TEST(PanelTemplate, IsTheOnlyResourceDialog2000InUsEnglish) {
    ASSERT_EQ(std::size(resources::kModuleResources), 1u);
    const resources::Resource& dialog = resources::kModuleResources[0];
    EXPECT_EQ(dialog.type, 5) << "RT_DIALOG";
    EXPECT_EQ(dialog.name, kPanelTemplateId);
    EXPECT_EQ(dialog.language, 1033);
}

TEST(PanelTemplate, HoldsExactlyThePublishedValues) {
    const resources::Resource& dialog = resources::kModuleResources[0];
    const std::vector<std::uint8_t> compiled(dialog.bytes, dialog.bytes + dialog.size);
    EXPECT_EQ(compiled, ExpectedPanelTemplate());
}

}  // namespace
}  // namespace polflip::test
