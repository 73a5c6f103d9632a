// The effect's preset in the registry, through the loaded library as a host drives it, read
// back with the registry functions the host has (natively the ones libPolflip.so exports).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "registry_functions.h"

namespace polflip::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Saves and loads the two flags under a scratch key that belongs to the running test, and checks
// the registry through separate functions so that the library does not confirm its own work.
// Section turns a short name into a path below that key. Stored flags are read back in two ways,
// by LoadPreset into an existing instance and by Initialize into a new one, and both must agree.
// The fixture owns the instances its helpers obtain and frees them when the test ends.
class RegistryPreset : public testing::Test {
protected:
    void SetUp() override { scratch_ = std::make_unique<ScratchKey>(reg, CurrentTestName()); }

    std::string Section(const char* name) { return scratch_->Child(name); }

    // An instance with the given flags, as a host gets one.
    EffectInstance* Instance(bool left, bool right) {
        EffectInstance* instance = nullptr;
        EXPECT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
        instance->flipLeft = left;
        instance->flipRight = right;
        // From here on the fixture owns the instance. The pointer returned is borrowed, and a test
        // that passed it to Free would release it twice.
        instances_.emplace_back(instance, api.Free);
        return instance;
    }

    // The flags that LoadPreset gives an instance whose flags were both set before.
    std::pair<bool, bool> Loaded(const std::string& section) {
        EffectInstance* instance = Instance(true, true);
        EXPECT_EQ(api.LoadPreset(nullptr, section.c_str(), HKEY_CURRENT_USER, instance), 1);
        return {instance->flipLeft != 0, instance->flipRight != 0};
    }

    // The flags that Initialize gives a new instance.
    std::pair<bool, bool> Initialized(const std::string& section) {
        EffectInstance* instance = nullptr;
        EXPECT_EQ(api.Initialize(nullptr, section.c_str(), HKEY_CURRENT_USER, &instance), 1);
        instances_.emplace_back(instance, api.Free);
        return {instance->flipLeft != 0, instance->flipRight != 0};
    }

    const PluginApi& api = Plugin();
    const RegistryFunctions& reg = *Registries().front();
    std::unique_ptr<ScratchKey> scratch_;
    // The deleter is the library's own Free, because the library allocated the instance. As a
    // plain function pointer it has to be supplied with each element, which is why two arguments
    // go into emplace_back.
    std::vector<std::unique_ptr<EffectInstance, void (*)(EffectInstance*)>> instances_;
};

// The flag as a 32-bit number with its low byte first: 1 is stored as 1, 0, 0, 0.
StoredValue Flag(unsigned char b) { return StoredValue{REG_NONE, {b, 0, 0, 0}}; }

TEST_F(RegistryPreset, SaveWritesExactlyTheTwoFlagsAsFourBytesOfTypeNone) {
    const struct { bool left, right; } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        // Each combination gets a key of its own, so values left by an earlier case cannot make a
        // later one pass.
        const std::string section = Section(c.left ? (c.right ? "Both" : "Left") : (c.right ? "Right" : "Neither"));
        ASSERT_EQ(api.SavePreset(nullptr, section.c_str(), HKEY_CURRENT_USER, Instance(c.left, c.right)), 1);
        // The whole key is compared, so an additional value fails the test just as a missing one
        // does.
        const std::map<std::string, StoredValue> expected{{"LPolflip", Flag(c.left)}, {"RPolflip", Flag(c.right)}};
        EXPECT_EQ(ReadValues(reg, section), expected) << section;
        EXPECT_EQ(Loaded(section), std::make_pair(c.left, c.right)) << section;
        EXPECT_EQ(Initialized(section), std::make_pair(c.left, c.right)) << section;
    }
}

TEST_F(RegistryPreset, ASaveKeepsOtherValuesAndSubkeysAndASecondSaveReplaces) {
    const std::string section = Section("Preset");
    // A key inside the preset's own key, to show that a save leaves what lies below it alone.
    const std::string below = Section("Preset\\Below");
    ASSERT_EQ(WriteValue(reg, section, "Other", REG_SZ, {'k', 'e', 'e', 'p', 0}), ERROR_SUCCESS);
    ASSERT_EQ(WriteValue(reg, below, "Deeper", REG_DWORD, {9, 0, 0, 0}), ERROR_SUCCESS);

    ASSERT_EQ(api.SavePreset(nullptr, section.c_str(), HKEY_CURRENT_USER, Instance(true, true)), 1);
    // The left flag goes from set to clear. The save must write a 0 over the 1; if it merely
    // skipped clear flags, the old 1 would remain and load as set.
    ASSERT_EQ(api.SavePreset(nullptr, section.c_str(), HKEY_CURRENT_USER, Instance(false, true)), 1);
    const std::map<std::string, StoredValue> expected{
        {"LPolflip", Flag(0)}, {"Other", {REG_SZ, {'k', 'e', 'e', 'p', 0}}}, {"RPolflip", Flag(1)}};
    EXPECT_EQ(ReadValues(reg, section), expected);
    EXPECT_EQ(ReadValues(reg, below), (std::map<std::string, StoredValue>{{"Deeper", {REG_DWORD, {9, 0, 0, 0}}}}));
    EXPECT_EQ(Loaded(section), std::make_pair(false, true));
}

TEST_F(RegistryPreset, ALoadFromAMissingSubkeyCreatesNothingAndClearsBothFlags) {
    const std::string section = Section("Missing");
    // Loaded starts with both flags set, so getting two clear ones means that missing values reset
    // them.
    EXPECT_EQ(Loaded(section), std::make_pair(false, false));
    EXPECT_EQ(Initialized(section), std::make_pair(false, false));
    HKEY key = nullptr;
    // Opening, unlike creating, fails for a key that is not there, so this shows that neither load
    // above made it.
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, section.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// What other programs may have left under the flags' names; the flag is set when the 32-bit
// value the platform hands over is not 0. A value longer than 4 bytes hands over nothing.
TEST_F(RegistryPreset, LoadReadsWhatTheRegistryHandsOver) {
    // The bytes count and the type does not. Case 2 has just the top bit set, and case 6 fills two
    // bytes with 0, 1, so looking at the first byte alone would miss both. Case 8 starts with a 1
    // but is five bytes long and leaves the flag clear. Case 9 is set because the character code
    // of 1 is not 0, not because the text is parsed.
    const struct {
        DWORD type;
        Bytes left;
        bool flipped;
    } cases[] = {
        /* 0 */ {REG_NONE, {1, 0, 0, 0}, true},
        /* 1 */ {REG_NONE, {2, 0, 0, 0}, true},
        /* 2 */ {REG_NONE, {0, 0, 0, 0x80}, true},
        /* 3 */ {REG_NONE, {0, 0, 0, 0}, false},
        /* 4 */ {REG_DWORD, {1, 0, 0, 0}, true},
        /* 5 */ {REG_BINARY, {1, 0, 0, 0}, true},
        /* 6 */ {REG_NONE, {0, 1}, true},
        /* 7 */ {REG_NONE, {}, false},
        /* 8 */ {REG_NONE, {1, 0, 0, 0, 0}, false},
        /* 9 */ {REG_SZ, {'1', 0}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string section = Section(("Case" + std::to_string(i)).c_str());
        ASSERT_EQ(WriteValue(reg, section, "LPolflip", cases[i].type, cases[i].left), ERROR_SUCCESS);
        // RPolflip is never written in these keys, so the second flag is clear in every case.
        EXPECT_EQ(Loaded(section), std::make_pair(cases[i].flipped, false)) << "case " << i;
        EXPECT_EQ(Initialized(section), std::make_pair(cases[i].flipped, false)) << "case " << i;
    }
}

TEST_F(RegistryPreset, TheSubkeyNameIgnoresCase) {
    const std::string section = Section("Mixed");
    ASSERT_EQ(api.SavePreset(nullptr, section.c_str(), HKEY_CURRENT_USER, Instance(true, false)), 1);
    std::string upper = section;
    // The step through unsigned char is needed because toupper is undefined for negative values,
    // which a plain char may hold. The whole path is raised, the scratch key's part included.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Loaded(upper), std::make_pair(true, false));
}

TEST_F(RegistryPreset, ASaveThatCannotOpenItsSubkeyReturnsZeroAndWritesNothing) {
    // Going through uintptr_t widens the number to the size of a pointer with zeros above it, so
    // no sign bits are added on a 64-bit build.
    const HKEY unknownRoot = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000009u));
    EXPECT_EQ(api.SavePreset(nullptr, "Software", unknownRoot, Instance(true, true)), 0);

    // A key deleted while the host still holds it.
    const std::string gone = Section("Gone");
    HKEY key = nullptr;
    ASSERT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, gone.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Deleted while the handle is still open: the handle itself stays valid to close, but no
    // subkey can be made under it, so the save has to fail.
    ASSERT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, gone.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(api.SavePreset(nullptr, "Preset", key, Instance(true, true)), 0);
    EXPECT_EQ(reg.CloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(ReadValues(reg, gone + "\\Preset").empty());
}

TEST_F(RegistryPreset, TheHostsRootKeyStaysOpen) {
    const std::string section = Section("Owned");
    HKEY root = nullptr;
    // The root need not be a predefined key. This one is opened by the test, and the subkey name
    // passed to the library is taken relative to it.
    ASSERT_EQ(
        reg.CreateKeyEx(HKEY_CURRENT_USER, section.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
        ERROR_SUCCESS);
    const std::string sub = Section("Owned\\Sub");
    ASSERT_EQ(api.SavePreset(nullptr, "Sub", root, Instance(true, false)), 1);
    // Starts with the opposite of the saved flags, so both must be changed by the load.
    EffectInstance* instance = Instance(false, true);
    ASSERT_EQ(api.LoadPreset(nullptr, "Sub", root, instance), 1);
    EXPECT_EQ(instance->flipLeft, 1);
    EXPECT_EQ(instance->flipRight, 0);
    // Still the host's: it can go on using the key and must close it itself.
    EXPECT_EQ(reg.SetValueEx(root, "After", 0, REG_NONE, reinterpret_cast<const BYTE*>("x"), 1), ERROR_SUCCESS);
    EXPECT_EQ(reg.CloseKey(root), ERROR_SUCCESS);
}

}  // namespace
}  // namespace polflip::test
