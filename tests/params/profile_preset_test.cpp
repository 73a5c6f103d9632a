// The effect's preset in a profile file, through the library's entry points as a host calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "plugin_library.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

// Saves and loads the two flags in profile files by way of the library's function table, checking
// both the bytes of the file and the fields of the instance. Each test has a folder of its own and
// passes null as the root key, which leaves the file path and section to name the store. Instances
// that Initialize hands out go back through Free; those that a test builds on its stack are passed
// to SavePreset alone.
const PluginApi& api = Plugin();

TEST(ProfilePreset, SavePresetWritesTheWorkedExampleAndLeavesTheRestOfTheFile) {
    TempFolder folder;
    const std::string file = folder.File("host.ini");
    WriteBytes(file, "[Before]\r\nLPolflip=5\r\n[S]\r\nRPolflip=1\r\nOther=kept\r\n[After]\r\nRPolflip=9\r\n");

    EffectInstance* instance = nullptr;
    ASSERT_EQ(api.Initialize(nullptr, nullptr, nullptr, &instance), 1);
    instance->flipLeft = 1;
    instance->flipRight = 0;
    EXPECT_EQ(api.SavePreset(file.c_str(), "S", nullptr, instance), 1);
    // The sections before and after S hold keys of the same names and keep their values. Within S,
    // RPolflip is replaced where it stands and LPolflip is added after Other.
    EXPECT_EQ(ReadBytes(file),
              "[Before]\r\nLPolflip=5\r\n[S]\r\nRPolflip=0\r\nOther=kept\r\nLPolflip=1\r\n[After]\r\nRPolflip=9\r\n");

    EffectInstance* loaded = nullptr;
    ASSERT_EQ(api.Initialize(file.c_str(), "S", nullptr, &loaded), 1);
    EXPECT_EQ(loaded->flipLeft, 1);
    EXPECT_EQ(loaded->flipRight, 0);

    // Any value other than 0 sets a flag; a missing key leaves it clear.
    WriteBytes(file, "[S]\r\nRPolflip=7\r\n");
    // The lower-case section name still finds S. The instance held left 1 and right 0 from before,
    // so both flags have to change for this load to pass.
    EXPECT_EQ(api.LoadPreset(file.c_str(), "s", nullptr, loaded), 1);
    EXPECT_EQ(loaded->flipLeft, 0);
    EXPECT_EQ(loaded->flipRight, 1);
    api.Free(loaded);
    api.Free(instance);
}

TEST(ProfilePreset, SavingIntoANewFileWritesLeftThenRight) {
    TempFolder folder;
    const std::string file = folder.File("new.ini");
    EffectInstance* instance = nullptr;
    // The file does not exist yet, which is no error: Initialize succeeds and leaves both flags
    // clear.
    ASSERT_EQ(api.Initialize(file.c_str(), "S", nullptr, &instance), 1);
    EXPECT_EQ(instance->flipLeft, 0);
    EXPECT_EQ(instance->flipRight, 0);
    instance->flipLeft = 1;
    EXPECT_EQ(api.SavePreset(file.c_str(), "S", nullptr, instance), 1);
    EXPECT_EQ(ReadBytes(file), "[S]\r\nLPolflip=1\r\nRPolflip=0\r\n");
    api.Free(instance);
}

// The kernel flips a channel only for a flag byte of 1; the preset says what the instance does.
TEST(ProfilePreset, AFlagByteOtherThanOneIsSavedAsTheZeroItActsAs) {
    TempFolder folder;
    const std::string file = folder.File("flags.ini");
    // All four passes save to the same file, so the pass for 2 must turn the 1 left by the pass
    // before it back into 0. Loading is wider than saving: a stored 7 sets a flag, but a flag byte
    // of 7 would be saved as 0.
    for (const std::uint8_t byte : {0, 1, 2, 255}) {
        // Zeroed on the stack and not made by the library, so it must not be given to Free.
        EffectInstance instance{};
        instance.flipLeft = byte;
        instance.flipRight = 1;
        ASSERT_EQ(api.SavePreset(file.c_str(), "S", nullptr, &instance), 1);
        EXPECT_EQ(ReadBytes(file), std::string("[S]\r\nLPolflip=") + (byte == 1 ? "1" : "0") + "\r\nRPolflip=1\r\n")
            << int{byte};
    }
}

TEST(ProfilePreset, AFileThatCannotBeWrittenMakesTheSaveFail) {
    TempFolder folder;
    const std::string path = folder.File("folder.ini");
    // A folder under the file's name makes writing fail on either platform, with no need to change
    // permissions.
    std::filesystem::create_directory(path);
    EffectInstance instance{};
    instance.flipLeft = 1;
    EXPECT_EQ(api.SavePreset(path.c_str(), "S", nullptr, &instance), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace polflip::test
