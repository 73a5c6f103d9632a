// LoadParameters and SaveParameters on a preset tree element: every keyword, the "LSS" pair of
// children, and counts that the data cannot back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/parameter_store.h"
#include "preset_host.h"

namespace polflip {
namespace {

using host::AppendAttribute;
using host::AppendChild;
using host::Describe;
using host::ElementPtr;
using host::NewElement;

// Runs parameter lists through a save or a load with only the tree element set in the location, so
// that the preset tree is the storage used. A list holds names, a string of type tokens and value
// pointers that are walked in step, which is why the three must agree in order and length. Saves
// are checked by the text of the whole tree; loads are checked by the variables behind the
// pointers, including what stays untouched when a child is missing or a byte count is wrong.
ParameterLocation At(CPresetElement& element) { return ParameterLocation{nullptr, nullptr, nullptr, &element}; }

// One value for each type keyword, plus a last one whose token, WORD, is no keyword and must be
// passed over. The names, the tokens and the pointers from `Values` share one order, so a new
// field has to be added to all three at the same place.
struct AllTypes {
    std::uint32_t u = 4294967295u;
    std::int32_t i = -5;
    std::uint32_t d = 7;
    float f = 0.5f;
    double g = 3.14159265358979;
    std::string s = "hello world";
    unsigned char bytes[3] = {0x01, 0xAB, 0xFF};
    LssBlock lss{3, bytes};
    int skipped = 0;

    static constexpr const char* kNames[] = {"U", "I", "D", "F", "G", "S", "Curve", "Skip"};
    static constexpr const char* kTypes = "UINT INT dword FLOAT DOUBLE STRING LSS WORD";
    // The pointers lead into this object and are good only while it lives and stays where it is.
    std::vector<void*> Values() { return {&u, &i, &d, &f, &g, &s, &lss, &skipped}; }
};

TEST(TreeSave, WritesEveryKeywordAsAChildWithAValue) {
    ElementPtr root = NewElement("Preset");
    AllTypes values;
    const std::vector<void*> pointers = values.Values();
    EXPECT_EQ(SaveParameters(At(*root), ParameterList{AllTypes::kNames, AllTypes::kTypes, pointers.data(), 8}), 1);
    // The unsigned 4294967295 is written as signed text, "-1", and the double keeps six
    // significant digits. The byte block becomes two children, a count and its hex text; the WORD
    // entry leaves no trace.
    const std::string expected =
        "<Preset><U Value=\"-1\"/><I Value=\"-5\"/><D Value=\"7\"/><F Value=\"0.5\"/><G Value=\"3.14159\"/>"
        "<S Value=\"hello world\"/><SIZE_LSS_Curve Value=\"3\"/><DATA_LSS_Curve Value=\"01ABFF\"/></Preset>";
    EXPECT_EQ(Describe(*root), expected);

    // Saving again into the same children adds nothing.
    EXPECT_EQ(SaveParameters(At(*root), ParameterList{AllTypes::kNames, AllTypes::kTypes, pointers.data(), 8}), 1);
    EXPECT_EQ(Describe(*root), expected);
}

TEST(TreeLoad, ReadsWhatASaveWroteAndChildNamesInAnyCase) {
    ElementPtr root = NewElement("Preset");
    {
        // The saved values go out of scope before the load, so what is read back can only come
        // from the tree.
        AllTypes saved;
        const std::vector<void*> pointers = saved.Values();
        SaveParameters(At(*root), ParameterList{AllTypes::kNames, AllTypes::kTypes, pointers.data(), 8});
    }
    const char* lowerNames[] = {"u", "i", "d", "f", "g", "s", "curve", "skip"};
    std::uint32_t u = 0, d = 0;
    std::int32_t i = 0;
    float f = 0;
    double g = 0;
    std::string s;
    LssBlock lss{99, nullptr};
    int skipped = 123;
    void* pointers[] = {&u, &i, &d, &f, &g, &s, &lss, &skipped};
    LoadParameters(At(*root), ParameterList{lowerNames, AllTypes::kTypes, pointers, 8});
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(g, 3.14159) << "six digits survive";
    EXPECT_EQ(s, "hello world");
    ASSERT_EQ(lss.byteCount, 3u);
    ASSERT_NE(lss.bytes, nullptr);
    EXPECT_EQ(std::memcmp(lss.bytes, "\x01\xAB\xFF", 3), 0);
    // The load allocates the block with `new[]` and leaves it to the caller to release.
    delete[] lss.bytes;
    EXPECT_EQ(skipped, 123);
}

TEST(TreeLoad, FromAnElementWithoutChildrenKeepsEveryValue) {
    ElementPtr root = NewElement("Preset");
    AllTypes values;
    // Keeps the address, because the load sets `lss.bytes` to null. The array is a member of
    // `values`, so it must not be released by the load.
    unsigned char* held = values.lss.bytes;
    const std::vector<void*> pointers = values.Values();
    LoadParameters(At(*root), ParameterList{AllTypes::kNames, AllTypes::kTypes, pointers.data(), 8});
    EXPECT_EQ(values.u, 4294967295u);
    EXPECT_EQ(values.f, 0.5f);
    EXPECT_EQ(values.s, "hello world");
    EXPECT_EQ(values.lss.byteCount, 0u) << "no size child: an empty block";
    EXPECT_EQ(values.lss.bytes, nullptr);
    EXPECT_EQ(held[1], 0xAB) << "the earlier block is not touched";
    EXPECT_EQ(Describe(*root), "<Preset/>") << "a load changes nothing";
}

TEST(TreeLss, ACountOfZeroSavesAnEmptyValueAndLoadsAnEmptyBlock) {
    ElementPtr root = NewElement("Preset");
    LssBlock block{0, nullptr};
    const char* names[] = {"Curve"};
    void* pointers[] = {&block};
    SaveParameters(At(*root), ParameterList{names, "LSS", pointers, 1});
    EXPECT_EQ(Describe(*root), "<Preset><SIZE_LSS_Curve Value=\"0\"/><DATA_LSS_Curve Value=\"\"/></Preset>");
    // A stale count, so that the 0 below has to come from the load.
    block.byteCount = 5;
    LoadParameters(At(*root), ParameterList{names, "LSS", pointers, 1});
    EXPECT_EQ(block.byteCount, 0u);
    EXPECT_NE(block.bytes, nullptr) << "an empty block, not null";
    delete[] block.bytes;
}

struct LssCase {
    const char* size;
    const char* data;  // null: no data child
    std::uint32_t byteCount;
    std::vector<unsigned char> bytes;
};

class TreeLssCounts : public testing::TestWithParam<LssCase> {};

// A count the data text cannot back (negative, beyond the text's pairs, data missing) loads as
// an empty block instead of a huge or partly unwritten one.
TEST_P(TreeLssCounts, LoadOnlyWhatTheDataDelivers) {
    const LssCase& c = GetParam();
    ElementPtr root = NewElement("Preset");
    AppendAttribute(AppendChild(*root, "SIZE_LSS_Curve"), "Value", c.size);
    if (c.data) AppendAttribute(AppendChild(*root, "data_lss_curve"), "Value", c.data);
    // A null pointer and an odd count: both must be replaced, in the refused cases too.
    LssBlock block{12345, nullptr};
    const char* names[] = {"Curve"};
    void* pointers[] = {&block};
    LoadParameters(At(*root), ParameterList{names, "LSS", pointers, 1});
    EXPECT_EQ(block.byteCount, c.byteCount);
    ASSERT_NE(block.bytes, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(block.bytes, block.bytes + block.byteCount), c.bytes);
    delete[] block.bytes;
}

INSTANTIATE_TEST_SUITE_P(Counts, TreeLssCounts,
                         testing::Values(LssCase{"3", "01ABFF", 3, {0x01, 0xAB, 0xFF}},
                                         LssCase{"2", "01ABFF", 2, {0x01, 0xAB}},
                                         LssCase{"3", "01ABFF0", 3, {0x01, 0xAB, 0xFF}}, LssCase{"-1", "01ABFF", 0, {}},
                                         LssCase{"-2147483648", "01", 0, {}}, LssCase{"4", "01ABFF", 0, {}},
                                         LssCase{"2", "ABC", 0, {}}, LssCase{"4294967295", "01ABFF", 0, {}},
                                         LssCase{"1", nullptr, 0, {}}, LssCase{"abc", "01", 0, {}}));

TEST(TreeWalk, ATokenThatIsNoKeywordUsesUpItsNameAndPointerOnly) {
    ElementPtr root = NewElement("Preset");
    const char* names[] = {"A", "B", "C"};
    std::uint32_t a = 1, b = 2, c = 3;
    void* pointers[] = {&a, &b, &c};
    // DWORD2 merely begins like a keyword, so B is not written, yet its name and pointer are
    // consumed and C still gets the value 3.
    SaveParameters(At(*root), ParameterList{names, "DWORD DWORD2 DWORD", pointers, 3});
    EXPECT_EQ(Describe(*root), "<Preset><A Value=\"1\"/><C Value=\"3\"/></Preset>");
    AppendAttribute(AppendChild(*root, "B"), "Value", "20");
    a = b = c = 0;
    // Two spaces enclose an empty token, which takes the place of B. Its child holds 20, so the 0
    // shows that it was never read.
    LoadParameters(At(*root), ParameterList{names, "DWORD  DWORD", pointers, 3});
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u) << "the empty token skips B";
    EXPECT_EQ(c, 3u);
}

TEST(TreeSave, ReusesExistingChildrenAndLeavesTheirOtherAttributes) {
    ElementPtr root = NewElement("Preset");
    CPresetElement& existing = AppendChild(*root, "gain");
    AppendAttribute(existing, "Unit", "dB");
    AppendAttribute(existing, "VALUE", "old");
    AppendChild(*root, "Unrelated");
    const char* names[] = {"Gain", "Mode"};
    std::uint32_t gain = 3, mode = 1;
    void* pointers[] = {&gain, &mode};
    // "Gain" finds the existing "gain" and replaces its VALUE in place, with both spellings kept;
    // "Mode" has no match and is appended after the unrelated child.
    SaveParameters(At(*root), ParameterList{names, "INT UINT", pointers, 2});
    EXPECT_EQ(Describe(*root), "<Preset><gain Unit=\"dB\" VALUE=\"3\"/><Unrelated/><Mode Value=\"1\"/></Preset>");
}

}  // namespace
}  // namespace polflip
