// The walk over the type string and the choice of store, with a backend that records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/parameter_store.h"
#include "params/parameter_walk.h"

namespace polflip {
namespace {

// Checks how a type string is split and paired with names and values, and which store a location
// selects. WalkTest sends each WalkCase through WalkParameters once per direction, and
// RecordingBackend turns the calls it receives into Seen entries that are compared in order with
// the expected ones. The remaining tests check the priority between stores and the outcome when a
// location names none.
struct Seen {
    std::string token;
    ParamType type;
    std::string name;
    void* value;
    bool operator==(const Seen&) const = default;
};

class RecordingBackend : public ParameterBackend {
public:
    // The token is copied into a string of its own, so the record stays readable after the walk
    // has ended.
    void Load(const Parameter& p) override { loads.push_back({std::string(p.token), p.type, p.name, p.value}); }
    void Save(const Parameter& p) override { saves.push_back({std::string(p.token), p.type, p.name, p.value}); }
    std::vector<Seen> loads, saves;
};

struct WalkCase {
    const char* types;
    // At most four entries, because the test uses the index k on arrays of four names and four
    // values.
    std::vector<std::pair<std::string, ParamType>> tokens;  // in order; value k goes with token k
};

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, PairsTokenKWithNameKAndValueK) {
    const WalkCase& c = GetParam();
    const char* names[] = {"n0", "n1", "n2", "n3"};
    // The slots stay uninitialised because their addresses alone are compared; no value is read
    // through them.
    int slots[4];
    void* values[] = {&slots[0], &slots[1], &slots[2], &slots[3]};
    const std::string before = c.types;
    for (Direction direction : {Direction::Load, Direction::Save}) {
        RecordingBackend backend;
        // The count is four whatever the string holds, so a string with two tokens must produce
        // two calls and leave n2 and n3 alone.
        WalkParameters(ParameterList{names, c.types, values, 4}, backend, direction);
        std::vector<Seen> expected;
        for (std::size_t k = 0; k < c.tokens.size(); ++k) {
            expected.push_back({c.tokens[k].first, c.tokens[k].second, names[k], values[k]});
        }
        EXPECT_EQ(direction == Direction::Load ? backend.loads : backend.saves, expected);
        EXPECT_TRUE((direction == Direction::Load ? backend.saves : backend.loads).empty());
    }
    EXPECT_EQ(before, c.types) << "the caller's type string is never changed";
}

// One space ends a token, so two spaces in a row enclose an empty token that still uses up a name
// and a value: in "DWORD  DWORD" the second keyword goes with n2, not n1. A trailing space adds no
// token, and a tab does not separate. Keywords match whole and in either case; other tokens are
// still handed on, as None.
INSTANTIATE_TEST_SUITE_P(
    TypeStrings, WalkTest,
    testing::Values(
        WalkCase{"DWORD DWORD", {{"DWORD", ParamType::DWord}, {"DWORD", ParamType::DWord}}},
        WalkCase{"dword Dword", {{"dword", ParamType::DWord}, {"Dword", ParamType::DWord}}},
        WalkCase{"DWORD  DWORD", {{"DWORD", ParamType::DWord}, {"", ParamType::None}, {"DWORD", ParamType::DWord}}},
        WalkCase{" DWORD", {{"", ParamType::None}, {"DWORD", ParamType::DWord}}},
        WalkCase{"DWORD ", {{"DWORD", ParamType::DWord}}}, WalkCase{"", {}},
        WalkCase{"WORD DWORD2 uint\tINT",
                 {{"WORD", ParamType::None}, {"DWORD2", ParamType::None}, {"uint\tINT", ParamType::None}}},
        WalkCase{"UINT INT FLOAT DOUBLE",
                 {{"UINT", ParamType::UInt},
                  {"INT", ParamType::Int},
                  {"FLOAT", ParamType::Float},
                  {"DOUBLE", ParamType::Double}}},
        WalkCase{"string lss", {{"string", ParamType::String}, {"lss", ParamType::Lss}}},
        // More tokens than parameters: the surplus is never handed on.
        WalkCase{
            "INT INT INT INT INT INT",
            {{"INT", ParamType::Int}, {"INT", ParamType::Int}, {"INT", ParamType::Int}, {"INT", ParamType::Int}}}));

TEST(ChooseBackend, TheElementThenTheKeyThenTheFile) {
    // No element lives at address 8, so the choice must rest on the pointer being non-null,
    // without reading through it.
    auto* element = reinterpret_cast<CPresetElement*>(8);
    auto key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
    const char* file = "presets.ini";
    struct {
        ParameterLocation location;
        BackendKind kind;
    } cases[] = {
        {{file, "S", key, element}, BackendKind::PresetTree},
        {{file, "S", nullptr, element}, BackendKind::PresetTree},
        {{file, "S", key, nullptr}, BackendKind::Registry},
        {{nullptr, "S", key, nullptr}, BackendKind::Registry},
        {{file, "S", nullptr, nullptr}, BackendKind::ProfileFile},
        {{file, nullptr, nullptr, nullptr}, BackendKind::ProfileFile},
        {{nullptr, "S", nullptr, nullptr}, BackendKind::None},
    };
    // The index is printed on failure because the cases have no names of their own.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ChooseBackend(cases[i].location), cases[i].kind) << i;
}

// An empty location is no error: the load leaves the 7 in place and the save still returns 1.
TEST(ParameterStore, WithoutAStoreChangesNothingAndSaveSucceeds) {
    const char* names[] = {"LPolflip"};
    uint32_t value = 7;
    void* values[] = {&value};
    const ParameterList list{names, "DWORD", values, 1};
    LoadParameters(ParameterLocation{}, list);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(SaveParameters(ParameterLocation{}, list), 1);
}

}  // namespace
}  // namespace polflip
