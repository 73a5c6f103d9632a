// The tree operations on trees that the host side builds: links, searches, attributes, the
// sharing of the host's strings, and destruction through slot 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "preset_host.h"
#include "shared_block.h"
#include "preset_tree/preset_element.h"
#include "preset_tree/preset_node.h"
#include "preset_tree/preset_string.h"
#include "preset_tree/typed_values.h"

namespace polflip::tree {
namespace {

using host::AppendAttribute;
using host::AppendChild;
using host::Describe;
using host::ElementPtr;
using host::NewElement;

// Builds small trees with the host helpers, runs the plug-in's tree operations on them, and checks
// the result through host-side readers, so both sides must agree on the layout of nodes, strings
// and attributes. Elements made by either side are mixed in one tree. The tests follow a tree's
// life: linking and searching children, setting attributes, sharing or copying string blocks by
// their share count, destroying subtrees, and reading and writing typed values. An `ElementPtr`
// owns its root, and with it the children still linked when it goes.
std::vector<std::string> ChildNames(const CPresetElement& element) {
    std::vector<std::string> names;
    for (const CPresetElement* child : host::Children(element)) names.emplace_back(host::Name(*child));
    return names;
}

// Checks the list invariants of a node's children.
void ExpectLinked(const CPresetElement& parent) {
    // A node has both end pointers or neither, each child points back to the parent, and the walk
    // along the sibling links ends at the last child. For an empty list `last` stays null and has
    // to equal a null tail.
    const CPresetNode& node = parent.m_Node;
    EXPECT_EQ(node.m_pFirstChild == nullptr, node.m_pLastChild == nullptr);
    const CPresetNode* last = nullptr;
    for (const CPresetNode* child = node.m_pFirstChild; child; child = child->m_pNextSibling) {
        EXPECT_EQ(child->m_pParent, &node);
        last = child;
    }
    EXPECT_EQ(node.m_pLastChild, last);
}

TEST(FindChild, MatchesWholeNamesWithoutRegardToCaseAndTakesTheFirst) {
    ElementPtr root = NewElement("Preset");
    EXPECT_EQ(FindChild(*root, "LPolflip"), nullptr) << "no children";
    CPresetElement& upper = AppendChild(*root, "LPOLFLIP");
    CPresetElement& exact = AppendChild(*root, "LPolflip");
    AppendChild(upper, "RPolflip");
    // Both children match without regard to case, so list order decides, even for a query spelled
    // exactly like the second one.
    EXPECT_EQ(FindChild(*root, "lpolflip"), &upper);
    EXPECT_EQ(FindChild(*root, "LPolflip"), &upper) << "the earlier of two";
    EXPECT_NE(FindChild(*root, "LPolflip"), &exact);
    EXPECT_EQ(FindChild(*root, "LPol"), nullptr) << "a prefix is no match";
    EXPECT_EQ(FindChild(*root, "LPolflipX"), nullptr);
    EXPECT_EQ(FindChild(*root, "RPolflip"), nullptr) << "grandchildren are not searched";
}

TEST(CreateChild, AppendsANewElementOfThePlugInEvenWhenTheNameExists) {
    ElementPtr root = NewElement("Preset");
    CPresetElement& first = AppendChild(*root, "LPolflip");
    CPresetElement* created = CreateChild(*root, "LPolflip");
    CPresetElement* other = CreateChild(*root, "mixedCase");
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"LPolflip", "LPolflip", "mixedCase"}));
    EXPECT_EQ(FindChild(*root, "lpolflip"), &first);
    // The table in slot 0 tells who made a node: one from `CreateChild` carries the plug-in's own
    // table, so its destruction runs the plug-in's code.
    EXPECT_EQ(created->m_Node.m_pTable, &ElementTable());
    EXPECT_FALSE(host::IsHostNode(created->m_Node));
    EXPECT_EQ(created->m_dwReserved, 0u);
    EXPECT_EQ(created->m_Attributes.m_pFirst, nullptr);
    EXPECT_EQ(created->m_Attributes.m_pEnd, nullptr);
    EXPECT_EQ(other->m_Node.m_pNextSibling, nullptr);
    ExpectLinked(*root);
}

TEST(LinkAndUnlink, KeepTheListWhole) {
    ElementPtr root = NewElement("Preset");
    ElementPtr only = NewElement("only");
    AddChild(root->m_Node, &only->m_Node);
    // Unlinking does not destroy: `only` keeps its memory and its own owner, and both its links
    // are cleared so that it can be added elsewhere.
    RemoveChild(root->m_Node, &only->m_Node);
    EXPECT_EQ(root->m_Node.m_pFirstChild, nullptr);
    EXPECT_EQ(root->m_Node.m_pLastChild, nullptr);
    EXPECT_EQ(only->m_Node.m_pParent, nullptr);
    EXPECT_EQ(only->m_Node.m_pNextSibling, nullptr);

    ElementPtr a = NewElement("a"), b = NewElement("b"), c = NewElement("c");
    for (CPresetElement* e : {a.get(), b.get(), c.get()}) AddChild(root->m_Node, &e->m_Node);
    // Taking out the last child has to move the tail back to `b` and clear the link of `b`,
    // otherwise the next append would hang on a removed node.
    RemoveChild(root->m_Node, &c->m_Node);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(root->m_Node.m_pLastChild, &b->m_Node);
    EXPECT_EQ(b->m_Node.m_pNextSibling, nullptr);
    // Taking out the first child moves the head instead. `b` is then head and tail at once.
    RemoveChild(root->m_Node, &a->m_Node);
    EXPECT_EQ(root->m_Node.m_pFirstChild, &b->m_Node);
    ExpectLinked(*root);

    // Nodes that are not children, and null, change nothing.
    RemoveChild(root->m_Node, &a->m_Node);
    RemoveChild(root->m_Node, nullptr);
    // `b` is a child of `root`, not of `a`, so this call must leave its parent and links alone.
    RemoveChild(a->m_Node, &b->m_Node);
    AddChild(root->m_Node, nullptr);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b"}));
    // `b` and `root` each have an `ElementPtr`. Unlinking leaves every node with one owner when
    // these go out of scope.
    RemoveChild(root->m_Node, &b->m_Node);
}

TEST(SetAttribute, ReplacesTheMatchingValueInPlaceOrAppends) {
    ElementPtr element = NewElement("LPolflip");
    AppendAttribute(*element, "A", "1");
    AppendAttribute(*element, "value", "old");
    AppendAttribute(*element, "B", "2");
    // The query "Value" matches the stored "value"; only the value text changes, while the name
    // keeps its spelling and the attribute its position.
    CPresetAttribute* replaced = SetAttribute(*element, "Value", "new");
    EXPECT_EQ(Describe(*element), "<LPolflip A=\"1\" value=\"new\" B=\"2\"/>");
    // Compared before the next attribute is added, because growth can move the array and leave
    // earlier attribute pointers dangling.
    EXPECT_EQ(replaced, &host::Attributes(*element)[1]);
    CPresetAttribute* added = SetAttribute(*element, "C", "3");
    EXPECT_EQ(Describe(*element), "<LPolflip A=\"1\" value=\"new\" B=\"2\" C=\"3\"/>");
    EXPECT_EQ(added, &host::Attributes(*element)[3]);
    EXPECT_EQ(FindAttribute(*element, "b"), &host::Attributes(*element)[2]);
    EXPECT_EQ(FindAttribute(*element, "D"), nullptr);
}

TEST(SetAttribute, GrowsTheStorageByDoubling) {
    ElementPtr element = NewElement("e");
    std::vector<std::size_t> capacities;
    for (int k = 0; k < 9; ++k) {
        const std::string value = std::to_string(k);
        SetAttribute(*element, "a" + value, value);
        // `m_pEnd` marks the end of the storage and not of the attributes in use, so this
        // difference is the capacity. The fifth attribute finds four places taken and doubles them
        // to 8; the ninth goes from 8 to 16.
        capacities.push_back(static_cast<std::size_t>(element->m_Attributes.m_pEnd - element->m_Attributes.m_pFirst));
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(host::AttributeCount(*element), 9u);
    // The values are read back after all the growth steps, so a string lost or mixed up while the
    // attributes moved would show.
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(host::Text(host::Attributes(*element)[k].m_strValue), std::to_string(k));
    }
}

TEST(GetAttribute, LeavesTheOutputAloneWhenNothingMatches) {
    ElementPtr element = NewElement("e");
    AppendAttribute(*element, "VALUE", "text");
    std::string out = "kept";
    EXPECT_FALSE(GetAttribute(*element, "Other", out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(GetAttribute(*element, "value", out));
    EXPECT_EQ(out, "text");
}

using host::SharedBlock;

// The parameter is the share count of a host string's block: the number of strings that use it
// beyond the first. 0 means a single owner, 254 a block that takes no further sharer, and 255 one
// that is never shared.
class ShareCounts : public testing::TestWithParam<int> {};

TEST_P(ShareCounts, ReplacingAValueReleasesItsBlockByTheRules) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    SharedBlock block(count);
    ElementPtr element = NewElement("e");
    AppendAttribute(*element, host::NewString("Value"), block.owner);
    SetAttribute(*element, "Value", "1");
    EXPECT_EQ(host::Text(host::Attributes(*element)[0].m_strValue), "1");
    // At 0 the element held the only string, and at 255 there are no sharers, so neither case has
    // one left to inspect. At 2 the replaced value gives up its share and the count falls to 1.
    if (count != 0 && count != PresetStringNeverShared) {
        EXPECT_EQ(host::ShareCount(block.sharers[0]), count - 1);
        EXPECT_EQ(host::Text(block.sharers[0]), "shared");
    }
}

TEST_P(ShareCounts, GrowingTheStorageCopiesAttributesByTheRules) {
    const auto count = static_cast<std::uint8_t>(GetParam());
    SharedBlock block(count);
    ElementPtr element = NewElement("e");
    AppendAttribute(*element, block.owner, host::NewString("v"));
    const char* before = block.owner.m_pszChars;
    SetAttribute(*element, "Value", "1");  // the storage of one grows to two
    const CPresetString& name = host::Attributes(*element)[0].m_strName;
    EXPECT_EQ(host::Text(name), "shared");
    // Growth copies the name first and releases the old one afterwards, so the count ends where it
    // began: 253 rises to 254 and returns to 253, with the characters at the same address.
    if (count < PresetStringMostSharers) {
        EXPECT_EQ(name.m_pszChars, before) << "shared, then the old copy released";
        EXPECT_EQ(host::ShareCount(name), count);
    } else {
        // At 254 one more sharer would turn the count into the 255 mark, so the copy gets a block
        // of its own with count 0.
        EXPECT_NE(name.m_pszChars, before) << "copied into a block of its own";
        EXPECT_EQ(host::ShareCount(name), PresetStringOneOwner);
        // The old name still gives up its share in the full block, 254 to 253. At 255 there is no
        // sharer to ask.
        if (count == PresetStringMostSharers) {
            EXPECT_EQ(host::ShareCount(block.sharers[0]), count - 1);
        }
    }
}

// The values lie on both sides of each rule: 253 is the last count that can still be shared, 254
// is full, 255 is the mark.
INSTANTIATE_TEST_SUITE_P(Counts, ShareCounts, testing::Values(0, 1, 2, 253, 254, 255));

TEST(HostStrings, CopiesShareBelow254AndNeverFrom254Up) {
    for (int count : {0, 1, 253, 254, 255}) {
        // The count is written directly, with no real sharers behind it, which makes each boundary
        // cheap to set up.
        CPresetString source = host::NewString("abc", static_cast<std::uint8_t>(count));
        CPresetString copy = CopyString(source);
        EXPECT_EQ(Text(copy), "abc");
        if (count < PresetStringMostSharers) {
            EXPECT_EQ(copy.m_pszChars, source.m_pszChars) << count;
            EXPECT_EQ(host::ShareCount(source), count + 1);
            ReleaseString(copy);
            EXPECT_EQ(host::ShareCount(source), count);
        } else {
            EXPECT_NE(copy.m_pszChars, source.m_pszChars) << count;
            EXPECT_EQ(host::ShareCount(source), count);
            EXPECT_EQ(host::ShareCount(copy), 0);
            EXPECT_EQ(copy.m_pszChars[3], '\0');
            ReleaseString(copy);
        }
        // A released string loses its pointer whether its block was shared or its own, so it reads
        // as empty afterwards.
        EXPECT_EQ(copy.m_pszChars, nullptr);
        // The count still claims sharers that do not exist. Setting it to 0 makes `source` the
        // last owner before it is freed; the 255 mark stays as it is.
        if (count != PresetStringNeverShared) ShareCount(source) = 0;
        host::FreeString(source);
    }
    CPresetString empty = host::NewString("", 0, 8);  // storage, no characters
    // An empty text is copied as a null pointer, even when the source has storage.
    EXPECT_EQ(CopyString(empty).m_pszChars, nullptr);
    host::FreeString(empty);
}

TEST(HostStrings, WithoutStorageReadAsEmpty) {
    ElementPtr root = NewElement("");
    EXPECT_EQ(root->m_strName.m_pszChars, nullptr);
    AppendChild(*root, "");
    // Name and value are both null pointers here. The reads below still find the attribute by the
    // name "", give an empty text, and read the number as 0 instead of reporting it missing.
    AppendAttribute(*root, host::NewString(""), host::NewString(""));
    EXPECT_NE(FindChild(*root, ""), nullptr);
    EXPECT_EQ(FindChild(*root, "x"), nullptr);
    std::string out = "kept";
    EXPECT_TRUE(GetAttribute(*root, "", out));
    EXPECT_EQ(out, "");
    std::uint32_t word = 7;
    EXPECT_TRUE(GetAttribute(*root, "", word));
    EXPECT_EQ(word, 0u);
    SetAttribute(*root, "", "filled");
    EXPECT_EQ(host::Text(host::Attributes(*root)[0].m_strValue), "filled");
}

TEST(HostStrings, NamesAndValuesOfAnyLength) {
    const std::string longName(100000, 'n');
    // The number sits behind 50000 spaces and before 50000 letters, so reading it as 12 means that
    // leading blanks are skipped, the scan stops at the first "x", and no fixed-size buffer cuts
    // the text.
    const std::string longValue = std::string(50000, ' ') + "12" + std::string(50000, 'x');
    ElementPtr root = NewElement("Preset");
    AppendAttribute(AppendChild(*root, longName), "Value", longValue);
    std::uint32_t word = 0;
    EXPECT_TRUE(GetChildValue(*root, std::string(100000, 'N'), word));
    EXPECT_EQ(word, 12u);
    SetChildValue(*root, longName + "2", std::string_view(longValue));
    std::string out;
    EXPECT_TRUE(GetChildValue(*root, longName + "2", out));
    EXPECT_EQ(out, longValue);
}

TEST(Destroy, TakesTheWholeSubtreeAndUnlinksItFromItsParent) {
    ElementPtr root = NewElement("Preset");
    CPresetElement& before = AppendChild(*root, "before");
    CPresetElement* mine = CreateChild(*root, "mine");  // the plug-in's own element
    AppendChild(*root, "after");
    SetAttribute(*mine, "Value", "1");
    // Owners alternate down the tree: a host element below a plug-in element, and a plug-in
    // element below that. Destruction has to go through each node's own table to release each one
    // by its maker's rules.
    CPresetElement& hostChild = AppendChild(*mine, "host");
    AppendAttribute(hostChild, "a", "b");
    CreateChild(hostChild, "grandchild");
    SetAttribute(*CreateChild(*mine, "plugin"), "x", "y");

    DestroyNode(&mine->m_Node, kReleaseMemory);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"before", "after"}));
    // With the middle child gone, `before` must link straight to "after", which is the last child.
    EXPECT_EQ(before.m_Node.m_pNextSibling, root->m_Node.m_pLastChild);
    ExpectLinked(*root);
}

TEST(Destroy, WithoutTheReleaseBitLeavesTheMemoryToTheCaller) {
    ElementPtr root = NewElement("Preset");
    CPresetElement* mine = CreateChild(*root, "mine");
    SetAttribute(*CreateChild(*mine, "child"), "Value", "1");
    // Flags of 0 clear the element, destroy its child and unlink it from `root`, but keep its own
    // memory. The fields can therefore still be read below, and `root` will not release it a
    // second time.
    ElementTable().pfnDestroy(&mine->m_Node, 0);
    EXPECT_EQ(root->m_Node.m_pFirstChild, nullptr);
    EXPECT_EQ(mine->m_Node.m_pFirstChild, nullptr);
    EXPECT_EQ(mine->m_strName.m_pszChars, nullptr);
    // Comes after the last check, since those read `mine`.
    std::free(mine);
}

TEST(ChildValues, WritersFindOrCreateOneChildAndTouchNothingElse) {
    ElementPtr root = NewElement("Preset");
    AppendChild(*root, "other");
    // The braces fix the type as `std::uint32_t`, which selects the integer overload.
    SetChildValue(*root, "Gain", std::uint32_t{5});
    EXPECT_EQ(Describe(*root), "<Preset><other/><Gain Value=\"5\"/></Preset>");
    // The search ignores case, so "gain" finds "Gain" and overwrites its value with that of
    // another type.
    SetChildValue(*root, "gain", 0.5f);
    EXPECT_EQ(Describe(*root), "<Preset><other/><Gain Value=\"0.5\"/></Preset>") << "found and not renamed";
    SetChildValue(*root, "Pi", 3.14159265358979);
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    SetChildBytes(*root, "Data", bytes, 3);
    // A count of 0 still creates the child, with an empty value, so it can be told from one that
    // was never written.
    SetChildBytes(*root, "Empty", bytes, 0);
    EXPECT_EQ(Describe(*root),
              "<Preset><other/><Gain Value=\"0.5\"/><Pi Value=\"3.14159\"/><Data Value=\"01ABFF\"/>"
              "<Empty Value=\"\"/></Preset>");
}

TEST(ChildValues, ReadersReportMissingChildrenAndValuesAndKeepTheirOutput) {
    ElementPtr root = NewElement("Preset");
    AppendAttribute(AppendChild(*root, "NoValue"), "Other", "1");
    AppendAttribute(AppendChild(*root, "Letters"), "VALUE", "abc");
    AppendAttribute(AppendChild(*root, "Real"), "Value", " -2.5e1x");
    AppendAttribute(AppendChild(*root, "Hex"), "Value", "01abffC");
    // A child without a Value attribute and a child that does not exist must look the same to a
    // reader: failure, with the output as it was.
    for (const char* name : {"NoValue", "Missing"}) {
        std::uint32_t word = 9;
        float f = 9;
        double d = 9;
        std::string s = "kept";
        unsigned char byte = 0xCC;
        EXPECT_FALSE(GetChildValue(*root, name, word));
        EXPECT_FALSE(GetChildValue(*root, name, f));
        EXPECT_FALSE(GetChildValue(*root, name, d));
        EXPECT_FALSE(GetChildValue(*root, name, s));
        EXPECT_EQ(GetChildBytes(*root, name, &byte, 1), 0u);
        EXPECT_EQ(word, 9u);
        EXPECT_EQ(f, 9.0f);
        EXPECT_EQ(d, 9.0);
        EXPECT_EQ(s, "kept");
        EXPECT_EQ(byte, 0xCC);
    }
    std::uint32_t word = 9;
    EXPECT_TRUE(GetChildValue(*root, "letters", word));
    EXPECT_EQ(word, 0u) << "text that holds no number is found and reads as 0";
    float f = 0;
    EXPECT_TRUE(GetChildValue(*root, "REAL", f));
    EXPECT_EQ(f, -25.0f);
    unsigned char bytes[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    // "01abffC" holds three pairs and a lone digit. Four bytes are asked for, three arrive, and
    // the fourth keeps its 0xCC.
    EXPECT_EQ(GetChildBytes(*root, "Hex", bytes, 4), 3u);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xCC);
    EXPECT_EQ(ChildBytesAvailable(*root, "Hex"), 3u);
    EXPECT_EQ(ChildBytesAvailable(*root, "NoValue"), 0u);
}

}  // namespace
}  // namespace polflip::tree
