// InitializeXml and SavePresetXml through the loaded library, on trees that a host builds and
// destroys: the effect's two flags as children, the host's string counts after the plug-in
// replaced or copied them, and slot 0 of the plug-in's elements called as a host calls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foreign_slot.h"
#include "plugin_library.h"
#include "preset_host.h"
#include "shared_block.h"

// Save and Load run each exported call on an effect instance of its own, so the two flags pass
// from one to the other only through the element tree. The tests build that tree with the host
// helpers, hand it to the wrappers, and then compare Describe's text, the loaded flags, or the raw
// node links and share counts. The tree is changed in place, so a second Save in the same test
// meets the children that the first one left there.
extern "C" std::size_t PresetRecordSizesInC();

namespace polflip::test {
namespace {

using host::AppendAttribute;
using host::AppendChild;
using host::Describe;
using host::ElementPtr;
using host::NewElement;

const PluginApi& api = Plugin();

// ASSERT_EQ needs a function returning void, and its failure leaves only Save: the calling test
// goes on with the tree unchanged.
void Save(CPresetElement& root, bool left, bool right) {
    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = left;
    instance->flipRight = right;
    EXPECT_EQ(api.SavePresetXml(&root, instance), 1);
    api.Free(instance);
}

std::pair<int, int> Load(CPresetElement& root) {
    EffectInstance* instance = nullptr;
    EXPECT_EQ(api.InitializeXml(&root, &instance), 1);
    // No test expects -1, so a missing instance fails the caller's comparison instead of being
    // dereferenced.
    if (!instance) return {-1, -1};
    // The flags are copied out before Free, after which the instance must not be read.
    const std::pair<int, int> flags{instance->flipLeft, instance->flipRight};
    api.Free(instance);
    return flags;
}

TEST(TreePresetHeader, CSeesTheSameRecords) {
    // Shifts bind tighter than the bitwise or, so each record's size gets a byte of its own and
    // one comparison covers all four. This holds while every size stays below 256; a larger one
    // would spill into its neighbour's byte.
    const std::size_t sizes = sizeof(CPresetString) | sizeof(CPresetNode) << 8 | sizeof(CPresetElement) << 16 |
                              sizeof(CPresetAttribute) << 24;
    EXPECT_EQ(PresetRecordSizesInC(), sizes);
}

TEST(TreePreset, SavesTheTwoFlagsAsChildrenAndLoadsThemBack) {
    ElementPtr root = NewElement("Preset");
    Save(*root, true, false);
    EXPECT_EQ(Describe(*root), "<Preset><LPolflip Value=\"1\"/><RPolflip Value=\"0\"/></Preset>");
    EXPECT_EQ(Load(*root), std::make_pair(1, 0));

    // Saving again on the same tree must overwrite the two children, not append another pair.
    Save(*root, true, true);
    EXPECT_EQ(Describe(*root), "<Preset><LPolflip Value=\"1\"/><RPolflip Value=\"1\"/></Preset>");
    EXPECT_EQ(Load(*root), std::make_pair(1, 1));
}

TEST(TreePreset, ReusesTheHostsChildOfTheSameNameInAnyCase) {
    ElementPtr root = NewElement("Preset");
    AppendChild(*root, "Other");
    CPresetElement& left = AppendChild(*root, "lpolflip");
    AppendAttribute(left, "Before", "a");
    AppendAttribute(left, "Value", "0");
    AppendAttribute(left, "After", "b");
    Save(*root, true, false);
    // The host's spelling of the name, the neighbouring attributes and their order all survive;
    // only the text of Value changes. RPolflip had no match, so it is appended last.
    EXPECT_EQ(Describe(*root),
              "<Preset><Other/><lpolflip Before=\"a\" Value=\"1\" After=\"b\"/><RPolflip Value=\"0\"/></Preset>");
    EXPECT_TRUE(host::IsHostNode(left.m_Node));
}

TEST(TreePreset, AFlagIsOnExactlyWhenItsValueReadsAsANonZeroInteger) {
    // The number ends at the first character that is no digit: "7abc" reads as 7 and is on, while
    // "0x1" stops at the x, reads as 0 and is off. Leading blanks and a minus sign are accepted.
    const std::pair<const char*, int> cases[] = {
        {"1", 1}, {"2", 1}, {"-1", 1}, {"   1", 1}, {"7abc", 1}, {"0", 0}, {"abc", 0}, {"", 0}, {"0x1", 0},
    };
    for (const auto& [text, on] : cases) {
        ElementPtr root = NewElement("Preset");
        AppendAttribute(AppendChild(*root, "LPolflip"), "Value", text);
        // The other spelling of both the element and the attribute shows that loading ignores case
        // in each.
        AppendAttribute(AppendChild(*root, "RPOLFLIP"), "value", text);
        EXPECT_EQ(Load(*root), std::make_pair(on, on)) << '"' << text << '"';
    }
    ElementPtr root = NewElement("Preset");
    AppendAttribute(AppendChild(*root, "LPolflip"), "NotValue", "1");
    EXPECT_EQ(Load(*root), std::make_pair(0, 0)) << "a missing Value and a missing child";
}

TEST(TreePreset, StringsWithoutStorageReadAsEmpty) {
    ElementPtr root = NewElement("");
    AppendChild(*root, "");
    CPresetElement& left = AppendChild(*root, "LPolflip");
    AppendAttribute(left, host::NewString(""), host::NewString(""));
    AppendAttribute(left, host::NewString("Value"), host::NewString(""));
    EXPECT_EQ(Load(*root), std::make_pair(0, 0));
    Save(*root, true, true);
    EXPECT_EQ(Describe(*root), "<></><LPolflip =\"\" Value=\"1\"/><RPolflip Value=\"1\"/></>");
}

TEST(TreePreset, NamesAndValuesOfAnyLength) {
    // 70000 is more than 65535, so a length held in 16 bits would show up here. The first child
    // only has to be passed over; the flag comes from the second, whose digit follows 70000
    // blanks.
    ElementPtr root = NewElement(std::string(70000, 'P'));
    AppendAttribute(AppendChild(*root, std::string(70000, 'L')), std::string(70000, 'V'), std::string(70000, '1'));
    AppendAttribute(AppendChild(*root, "LPolflip"), "Value", std::string(70000, ' ') + "1");
    EXPECT_EQ(Load(*root), std::make_pair(1, 0));
    Save(*root, false, true);
    EXPECT_EQ(Load(*root), std::make_pair(0, 1));
}

using host::SharedBlock;

class TreePresetShareCounts : public testing::TestWithParam<int> {};

// The plug-in replaces RPolflip's Value (its old block released by the rules) and grows
// LPolflip's attribute storage from one to two (the attribute there copied by the rules).
TEST_P(TreePresetShareCounts, TheHostsStringsKeepTheirCounts) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    // Below the limit one more owner may join the block; from the limit on, a copy needs a block
    // of its own.
    const bool shareable = count < PresetStringMostSharers;
    SharedBlock replaced(count, "0");
    SharedBlock copied(count, "Unit");
    ElementPtr root = NewElement("Preset");
    CPresetElement& left = AppendChild(*root, "LPolflip");
    AppendAttribute(left, copied.owner, host::NewString("dB"));
    CPresetElement& right = AppendChild(*root, "RPolflip");
    AppendAttribute(right, host::NewString("Value"), replaced.owner);

    Save(*root, true, true);
    EXPECT_EQ(Describe(*root), "<Preset><LPolflip Unit=\"dB\" Value=\"1\"/><RPolflip Value=\"1\"/></Preset>");
    const CPresetString& unit = host::Attributes(left)[0].m_strName;
    EXPECT_EQ(unit.m_pszChars == copied.owner.m_pszChars, shareable);
    // Growing the storage adds the new attribute as a sharer and removes the old one, so a shared
    // block ends where it began, for example 1 to 2 to 1. Text that had to be duplicated starts in
    // a new block with count 0.
    EXPECT_EQ(host::ShareCount(unit), shareable ? count : 0);
    // Replacing the value takes away one sharer, so a count of 254 ends at 253, and the sharers
    // that remain must still read the old text.
    if (count != PresetStringOneOwner && count != PresetStringNeverShared) {
        EXPECT_EQ(replaced.Count(), count - 1);
        EXPECT_EQ(host::Text(replaced.sharers[0]), "0");
    }
    // The full block could not take the new attribute as a sharer, but it still lost the old one,
    // hence one less.
    if (count == PresetStringMostSharers) {
        EXPECT_EQ(copied.Count(), count - 1);
    }
    EXPECT_EQ(Load(*root), std::make_pair(1, 1));
}

// Both ends of the byte's range, where the treatment of the count changes.
INSTANTIATE_TEST_SUITE_P(Counts, TreePresetShareCounts, testing::Values(0, 1, 254, 255));

TEST(TreePresetSlot, TheHostDestroysThePlugInsElementsThroughSlotZero) {
    ElementPtr root = NewElement("Preset");
    AppendChild(*root, "Mine");
    Save(*root, true, false);
    // These are plain pointers taken before the call. Flag 1 releases children[1], so only entries
    // 0 and 2 may be used afterwards.
    std::vector<CPresetElement*> children = host::Children(*root);
    ASSERT_EQ(children.size(), 3u);
    ASSERT_FALSE(host::IsHostNode(children[1]->m_Node));
    // The host builds a subtree under the plug-in's element before destroying it.
    AppendAttribute(AppendChild(*children[1], "Nested"), "a", "b");

    // The 32-bit Windows version of this helper returns the bytes left on the stack, which would
    // be 4 if the callee did not pop the word.
    EXPECT_EQ(CallSlotZeroAsHost(&children[1]->m_Node, 1), 0) << "the callee pops the flag word";
    EXPECT_EQ(Describe(*root), "<Preset><Mine/><RPolflip Value=\"0\"/></Preset>");
    // Destroying an element must also unlink it: the neighbours now point at each other and the
    // parent's last child is still right.
    EXPECT_EQ(root->m_Node.m_pLastChild, &children[2]->m_Node);
    EXPECT_EQ(children[0]->m_Node.m_pNextSibling, &children[2]->m_Node);
}

TEST(TreePresetSlot, WithoutTheReleaseBitTheMemoryStaysTheHosts) {
    ElementPtr root = NewElement("Preset");
    Save(*root, false, true);
    CPresetElement* left = host::Children(*root).at(0);
    // With flag 0 the element is destroyed and unlinked but its block stays allocated, which is
    // why it can still be read and then freed below.
    EXPECT_EQ(CallSlotZeroAsHost(&left->m_Node, 0), 0);
    EXPECT_EQ(Describe(*root), "<Preset><RPolflip Value=\"1\"/></Preset>");
    EXPECT_EQ(left->m_strName.m_pszChars, nullptr) << "destroyed, not released";
    std::free(left);  // the plug-in's elements come from the shared C heap
}

TEST(TreePresetSlot, DestroyingTheHostsTreeTakesThePlugInsChildrenAlong) {
    ElementPtr root = NewElement("Preset");
    CPresetElement& group = AppendChild(*root, "Group");
    Save(group, true, true);
    Save(*root, false, false);
    // Slot 0 with flag 1 releases the root itself, so ElementPtr has to give up ownership first or
    // the tree would be destroyed twice.
    CPresetNode* rootNode = &root.release()->m_Node;
    EXPECT_EQ(CallSlotZeroAsHost(rootNode, 1), 0);
}

}  // namespace
}  // namespace polflip::test
