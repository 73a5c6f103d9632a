// The native store file behind the exported stand-in: where it lives, how it is replaced, and
// that concurrent writers lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/posix/registry_file_store.h"
#include "plugin_library.h"
#include "registry_functions.h"

namespace polflip::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs that the tests compare byte for byte. A file that cannot be
// opened reads as an empty string, the same as an empty one.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and rewrites the file in place, so its mode stays as it was. The temporary stream is
// closed at the end of the statement, so the bytes can be read back on return. The parent
// directory must already exist, because a failed open is not reported.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets or clears an environment variable for one scope.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied, since setenv and unsetenv may invalidate the pointer getenv
        // returned. A null value asks for the variable to be absent during the scope.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvironmentVariable() { old_.empty() ? unsetenv(name_) : setenv(name_, old_.c_str(), 1); }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the callers here pass string literals.
    const char* name_;
    std::string old_;
};

TEST(RegistryFilePath, FromTheEnvironment) {
    const struct {
        const char *registry, *config, *home, *expected;
    } cases[] = {
        /* 0 */ {"/r/reg.reg", "/c", "/h", "/r/reg.reg"},
        /* 1 */ {"", "/c", "/h", "/c/polflip/registry.reg"},
        /* 2 */ {nullptr, "/c", "/h", "/c/polflip/registry.reg"},
        /* 3 */ {nullptr, "relative", "/h", "/h/.config/polflip/registry.reg"},
        /* 4 */ {nullptr, nullptr, "/h", "/h/.config/polflip/registry.reg"},
        /* 5 */ {nullptr, nullptr, nullptr, ""},
    };
    // Case 1 shows that an empty POLFLIP_REGISTRY counts as unset, and case 3 that an
    // XDG_CONFIG_HOME which is not absolute is passed over in favour of HOME. With none of the
    // three set the path is empty.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // These three are destroyed at the end of each pass, so every case starts from the
        // environment the test program was given.
        EnvironmentVariable registry("POLFLIP_REGISTRY", cases[i].registry);
        EnvironmentVariable config("XDG_CONFIG_HOME", cases[i].config);
        EnvironmentVariable home("HOME", cases[i].home);
        EXPECT_EQ(platform::RegistryFilePath(), cases[i].expected) << "case " << i;
    }
}

// Each test gets a store file of its own in a fresh directory.
class RegistryFile : public testing::Test {
protected:
    // Runs before SetUp points POLFLIP_REGISTRY at the test's own file, so it sees the value given
    // to the program. That variable must be set, because a null pointer cannot be made into a
    // path.
    RegistryFile() : directory_(fs::path(std::getenv("POLFLIP_REGISTRY")).parent_path() / CurrentTestName()) {}
    void SetUp() override {
        // Clears what an earlier run left. The directory is not made again here, so a test that
        // writes the file by hand first creates "config", while the others leave that to the
        // store.
        fs::remove_all(directory_);
        file_ = directory_ / "config" / "registry.reg";
        // Held by pointer so that the override begins here and ends in TearDown, rather than
        // lasting as long as the fixture's other members.
        store_ = std::make_unique<EnvironmentVariable>("POLFLIP_REGISTRY", file_.c_str());
    }
    void TearDown() override { store_.reset(); }

    // Returns SavePreset's own result, which the tests read as 1 for saved and 0 for refused.
    int Save(const char* section, bool left, bool right) {
        EffectInstance instance{};
        instance.flipLeft = left;
        instance.flipRight = right;
        return api.SavePreset(nullptr, section, HKEY_CURRENT_USER, &instance);
    }

    const PluginApi& api = Plugin();
    // The first registry is the one the library uses, so keys written through reg and presets
    // saved through api meet in the same file.
    const RegistryFunctions& reg = *Registries().front();
    fs::path directory_, file_;
    std::unique_ptr<EnvironmentVariable> store_;
};

TEST_F(RegistryFile, TheFirstChangeCreatesThePrivateDirectoryAndAnExportFile) {
    ASSERT_EQ(Save("Software\\Host\\Preset", true, false), 1);
    EXPECT_EQ(fs::status(file_.parent_path()).permissions(), fs::perms::owner_all);
    // Each ancestor key gets a section of its own even though it holds no values. A flag is stored
    // as four bytes with the lowest first, under type 0, so true becomes 01,00,00,00.
    EXPECT_EQ(ReadFile(file_),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Host]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Host\\Preset]\r\n"
              "\"LPolflip\"=hex(0):01,00,00,00\r\n"
              "\"RPolflip\"=hex(0):00,00,00,00\r\n\r\n");
    // Only the store: the temporary file went by rename, the lock file before the lock was let go.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) entries.push_back(entry.path());
    EXPECT_EQ(entries, std::vector<fs::path>{file_});
}

TEST_F(RegistryFile, AFileThatCannotBeParsedIsNeverOverwritten) {
    fs::create_directories(file_.parent_path());
    // The header and the key line are well formed and only the last line is not. Software\X
    // therefore stands before the bad line, yet opening it below must still fail: the file is
    // taken whole or not at all.
    const std::string garbage =
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\X]\r\nnot a value\r\n";
    WriteFile(file_, garbage);
    HKEY key = nullptr;
    EXPECT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, "Software\\Y", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, "Software\\X", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(reg.SetValueEx(HKEY_CURRENT_USER, "V", 0, REG_NONE, reinterpret_cast<const BYTE*>("1234"), 4),
              ERROR_BADDB);
    EXPECT_EQ(Save("Software\\X", true, true), 0);
    EffectInstance instance{};
    // Starts at 1 so that a failed load which cleared the instance or filled in defaults would
    // show.
    instance.flipLeft = 1;
    EXPECT_EQ(api.LoadPreset(nullptr, "Software\\X", HKEY_CURRENT_USER, &instance), 0);
    EXPECT_EQ(instance.flipLeft, 1) << "a load that could not read the store changes nothing";
    EXPECT_EQ(instance.flipRight, 0);
    EXPECT_EQ(api.LoadPreset(nullptr, "Software\\Missing", HKEY_CURRENT_USER, &instance), 0);
    EXPECT_EQ(ReadFile(file_), garbage);
}

// Writes the byte order mark FF FE and then each code unit with its low byte first, so U+20AC
// becomes AC 20. A character beyond the first plane arrives as two units and gives four bytes.
std::string Utf16(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// A UTF-16 export (as the platform's export tool writes one) is read, and written back as
// UTF-16, string data of the hex forms too; one holding characters the stand-in cannot keep
// is never rewritten.
TEST_F(RegistryFile, AUtf16ExportStaysUtf16) {
    fs::create_directories(file_.parent_path());
    const std::u16string export16 =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\W]\r\n"
        u"\"LPolflip\"=hex(0):00,00,00,00\r\n\"RPolflip\"=hex(0):01,00,00,00\r\n"
        u"\"Caf\u00e9 \u20ac\"=\"\u00e9t\u00e9\"\r\n\"Path\"=hex(2):25,00,e9,00,00,00\r\n\r\n";
    WriteFile(file_, Utf16(export16));
    EffectInstance instance{};
    // The file spells the key Software\W, so this load also shows that key lookup ignores case.
    ASSERT_EQ(api.LoadPreset(nullptr, "software\\w", HKEY_CURRENT_USER, &instance), 1);
    EXPECT_EQ(instance.flipLeft, 0);
    EXPECT_EQ(instance.flipRight, 1);
    // The six bytes in the file are three UTF-16 units, 0025, 00E9 and 0000; callers of the 8-bit
    // functions get one byte for each.
    EXPECT_EQ(ReadValues(reg, "Software\\W")["Path"], (StoredValue{REG_EXPAND_SZ, {'%', 0xE9, 0}}));

    // Saving an unrelated key is enough to have the whole file written anew, which puts the
    // untouched Software\W through the conversion both ways.
    ASSERT_EQ(Save("Software\\Other", true, true), 1);
    const std::string text = ReadFile(file_);
    ASSERT_TRUE(text.starts_with(Utf16(u"Windows Registry Editor Version 5.00\r\n"))) << text;
    // The first fragment expects the accented name directly below its key line, although the input
    // listed it after the two flags: the order of values within a key may change on a rewrite,
    // their content may not.
    for (const std::u16string_view kept :
         {u"[HKEY_CURRENT_USER\\Software\\W]\r\n\"Caf\u00e9 \u20ac\"=\"\u00e9t\u00e9\"\r\n",
          u"\"Path\"=hex(2):25,00,e9,00,00,00\r\n",
          u"[HKEY_CURRENT_USER\\Software\\Other]\r\n\"LPolflip\"=hex(0):01,00,00,00\r\n"}) {
        // Utf16 puts a byte order mark before each fragment, but the file has it only at its
        // start, so the two bytes are cut off before searching.
        EXPECT_NE(text.find(Utf16(kept).substr(2)), std::string::npos);
    }
    EXPECT_EQ(ReadValues(reg, "Software\\W")["Path"], (StoredValue{REG_EXPAND_SZ, {'%', 0xE9, 0}}));

    // Greek and a character beyond the first plane have no byte in the 8-bit form names and
    // strings are kept in: reads see '?', a change is refused and the file stays.
    const std::string foreign = Utf16(
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\\u03a9]\r\n"
        u"\"V\"=\"\U0001F600\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\W]\r\n\"LPolflip\"=hex(0):01,00,00,00\r\n\r\n");
    WriteFile(file_, foreign);
    ASSERT_EQ(api.LoadPreset(nullptr, "Software\\W", HKEY_CURRENT_USER, &instance), 1);
    EXPECT_EQ(instance.flipLeft, 1);
    // The character beyond the first plane is a pair of UTF-16 units but reads as a single '?',
    // followed by the terminator.
    EXPECT_EQ(ReadValues(reg, "Software\\?")["V"], (StoredValue{REG_SZ, {'?', 0}}));
    // Software\W itself holds nothing foreign. The save is refused because rewriting the file
    // would turn the other key's name and string into question marks for good.
    EXPECT_EQ(Save("Software\\W", false, false), 0);
    EXPECT_EQ(WriteValue(reg, "Software\\W", "LPolflip", REG_NONE, {0, 0, 0, 0}), 1113)
        << "no mapping for the character";
    EXPECT_EQ(ReadFile(file_), foreign);
}

TEST_F(RegistryFile, EveryCallReadsTheFileAsItIsNowAndAReplacementKeepsItsMode) {
    ASSERT_EQ(Save("Software\\Live", false, false), 1);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    HKEY key = nullptr;
    ASSERT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, "Software\\Live", 0, KEY_READ, &key), ERROR_SUCCESS);

    std::string text = ReadFile(file_);
    // Both strings are 20 characters long, so only the first data byte changes, from 00 to 07. The
    // key was opened before this edit, so the query below must go back to the file rather than to
    // anything kept with the handle.
    text.replace(text.find("\"RPolflip\"=hex(0):00"), 20, "\"RPolflip\"=hex(0):07");
    WriteFile(file_, text);
    unsigned char data[4];
    DWORD size = sizeof data;
    ASSERT_EQ(reg.QueryValueEx(key, "RPolflip", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(data[0], 7) << "another program's change is seen at once";
    EXPECT_EQ(reg.CloseKey(key), ERROR_SUCCESS);

    // The old file, held open, is unlinked by the replacement and keeps its old bytes.
    const int old = open(file_.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    ASSERT_EQ(Save("Software\\Live", true, false), 1);
    struct stat oldStat, after;
    // The descriptor still leads to the old file while the name already leads to the new one. A
    // link count of 0 therefore proves a rename; a rewrite in place would leave it at 1.
    ASSERT_EQ(fstat(old, &oldStat), 0);
    close(old);
    EXPECT_EQ(oldStat.st_nlink, 0u) << "replaced by rename, not rewritten in place";
    ASSERT_EQ(stat(file_.c_str(), &after), 0);
    // 0640 is the mode set by hand above, which the new file must take over from the one it
    // replaces.
    EXPECT_EQ(after.st_mode & 0777, 0640u);
}

// Paths are walked in loops: a store nested 50,000 deep, or a path of 100,000 characters,
// fails cleanly; the deepest path allowed works end to end.
TEST_F(RegistryFile, DeepAndLongKeyPathsFailCleanly) {
    fs::create_directories(file_.parent_path());
    std::string deep = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 50000; ++i) deep += "\\a";
    deep += "]\r\n\"V\"=dword:00000001\r\n";
    WriteFile(file_, deep);
    HKEY key = nullptr;
    // Asks for a shallow key on purpose: one section nested too deep makes the whole store
    // unreadable, not just that key.
    EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(Save("Software\\X", true, true), 0);
    EXPECT_EQ(ReadFile(file_), deep);
    // With no store file left, the check after the loop can tell that a refused path is turned
    // down before anything is created.
    fs::remove(file_);

    std::string manyLevels = "a";
    while (manyLevels.size() < 100000) manyLevels += "\\a";
    const std::string oneLongName(100000, 'a');
    // The first path has too many levels, the second one enormous name, and the third a name of
    // 256 characters, just one over the longest allowed.
    for (const std::string& path : {manyLevels, oneLongName, std::string(256, 'n')}) {
        EXPECT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(fs::exists(file_));

    std::string deepest = std::string(255, 'n');
    // The 255-character name is level 1 and the loop adds 511 more, so the path has exactly 512
    // levels. The one further level tried at the end is the 513th and is refused.
    for (std::size_t level = 1; level < 512; ++level) deepest += "\\" + std::to_string(level);
    ASSERT_EQ(WriteValue(reg, deepest, "V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(ReadValues(reg, deepest), (std::map<std::string, StoredValue>{{"V", {REG_DWORD, {1, 0, 0, 0}}}}));
    EXPECT_EQ(WriteValue(reg, deepest + "\\513", "V", REG_DWORD, {1, 0, 0, 0}), ERROR_INVALID_PARAMETER);
}

// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are two trees of the one file; a 64-bit host may
// spell the roots sign-extended, as its Windows headers do.
TEST_F(RegistryFile, TheTwoRootsAsEitherSpellingOfTheirHandles) {
    // Going through a signed 32-bit type copies the top bit upwards: 0x80000001 becomes
    // 0xFFFFFFFF80000001 with 64-bit pointers and stays as it is with 32-bit ones.
    const auto extended = [](std::uint32_t root) {
        return reinterpret_cast<HKEY>(
            static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(root))));
    };
    if constexpr (sizeof(void*) == 8) {
        // Makes sure the two spellings really differ here, as otherwise the rest of the test would
        // compare a handle with itself.
        EXPECT_NE(extended(0x80000001u), HKEY_CURRENT_USER);
    }
    ASSERT_EQ(Save("Software\\Roots", true, false), 1);
    EffectInstance instance{};
    instance.flipRight = 1;
    // The machine root gets the opposite flags under the same subkey, so mixing up the two trees
    // would show. Each root is saved with one spelling and loaded with the other.
    ASSERT_EQ(api.SavePreset(nullptr, "Software\\Roots", extended(0x80000002u), &instance), 1);

    EffectInstance user{}, machine{};
    ASSERT_EQ(api.LoadPreset(nullptr, "Software\\Roots", extended(0x80000001u), &user), 1);
    ASSERT_EQ(api.LoadPreset(nullptr, "Software\\Roots", HKEY_LOCAL_MACHINE, &machine), 1);
    EXPECT_EQ(user.flipLeft, 1);
    EXPECT_EQ(user.flipRight, 0);
    EXPECT_EQ(machine.flipLeft, 0);
    EXPECT_EQ(machine.flipRight, 1);
    const std::string text = ReadFile(file_);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Roots]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Roots]\r\n"), std::string::npos) << text;
}

// Two processes, each saving presets of its own as fast as it can: every one of them lasts.
TEST_F(RegistryFile, TwoProcessesSavingAtOnceLoseNothing) {
    constexpr int kSaves = 100;
    // Creates the directory and the file before the fork, so the children compete over an existing
    // store.
    ASSERT_EQ(Save("Software\\Start", false, false), 1);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            char go;
            // The child must close its own copy of the write end, or the read below would wait for
            // ever on a pipe that it keeps open itself.
            close(gate[1]);
            if (read(gate[0], &go, 1) != 0) _exit(3);  // runs once the parent closes the pipe
            for (int i = 0; i < kSaves; ++i) {
                const std::string section = "Software\\Race\\P" + std::to_string(child) + "\\" + std::to_string(i);
                // The children report through exit codes and leave with _exit, so the test
                // framework's reporting and exit handlers run in the parent alone.
                if (Save(section.c_str(), (i & 1) != 0, child == 1) != 1) _exit(1);
            }
            _exit(0);
        }
    }
    close(gate[0]);
    // Nothing is ever written to the pipe. Closing the parent's write end gives both waiting
    // children end of file, so they start at nearly the same moment.
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Exit code 1 means a save was refused and 3 that the gate did not open as expected; a
        // child ended by a signal fails the first half of the condition.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kSaves; ++i) {
            const std::string section = "Software\\Race\\P" + std::to_string(child) + "\\" + std::to_string(i);
            // The flags tell the writers apart: P1\7 must hold 1 and 1, P0\7 must hold 1 and 0. A
            // save overwritten by the other process would leave its key missing, which ReadValues
            // returns as an empty map.
            const std::map<std::string, StoredValue> expected{
                {"LPolflip", {REG_NONE, {static_cast<unsigned char>(i & 1), 0, 0, 0}}},
                {"RPolflip", {REG_NONE, {static_cast<unsigned char>(child), 0, 0, 0}}}};
            ASSERT_EQ(ReadValues(reg, section), expected) << section;
        }
    }
}

}  // namespace
}  // namespace polflip::test
