// Store files that are no regular files, too large, behind links or with long names, through
// both native stores as a host reaches them: SavePreset with a profile file, and with a
// registry key whose store file POLFLIP_REGISTRY names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "plugin_library.h"
#include "registry_functions.h"
#include "temp_folder.h"

namespace polflip::test {
namespace {

namespace fs = std::filesystem;

const PluginApi& api = Plugin();
constexpr const char* kKey = "Software\\Polflip Store Files";
constexpr LONG kFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE

// One of the two stores, reached through a file path.
struct Store {
    const char* label;
    std::function<int(const std::string& path, EffectInstance& instance)> save;
    std::function<int(const std::string& path, EffectInstance& instance)> load;
};

void UseRegistryFile(const std::string& path) { setenv("POLFLIP_REGISTRY", path.c_str(), 1); }

const Store kStores[] = {
    {"profile",
     [](const std::string& path, EffectInstance& instance) {
         return api.SavePreset(path.c_str(), "S", nullptr, &instance);
     },
     [](const std::string& path, EffectInstance& instance) {
         return api.LoadPreset(path.c_str(), "S", nullptr, &instance);
     }},
    {"registry",
     [](const std::string& path, EffectInstance& instance) {
         UseRegistryFile(path);
         return api.SavePreset(nullptr, kKey, HKEY_CURRENT_USER, &instance);
     },
     [](const std::string& path, EffectInstance& instance) {
         UseRegistryFile(path);
         return api.LoadPreset(nullptr, kKey, HKEY_CURRENT_USER, &instance);
     }},
};

class StoreFiles : public testing::Test {
protected:
    ~StoreFiles() override { setenv("POLFLIP_REGISTRY", saved_.c_str(), 1); }
    TempFolder folder;
    std::string saved_ = std::getenv("POLFLIP_REGISTRY");
};

// A FIFO answers at once instead of waiting for a writer, a device is not read without end nor
// replaced by a plain file, a folder stays a folder; a save says it failed. The registry
// answers ERROR_ACCESS_DENIED, as CreateFile does for a folder.
TEST_F(StoreFiles, WhatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    struct Kind {
        const char* label;
        std::function<bool(const std::string&)> make;
    };
    const Kind kinds[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"link to the zero device",
         [](const std::string& p) {
             fs::create_symlink("/dev/zero", p);
             return true;
         }},
        {"folder", [](const std::string& p) { return fs::create_directory(p); }},
        {"character device",
         [](const std::string& p) {  // only root may make one
             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    const RegistryFunctions& reg = *Registries().front();
    for (const Store& store : kStores) {
        for (const Kind& kind : kinds) {
            const std::string path = folder.File(std::string(store.label) + " " + kind.label);
            if (!kind.make(path)) continue;
            struct stat before;
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            EffectInstance instance{};
            instance.flipLeft = 1;
            EXPECT_EQ(store.save(path, instance), 0) << path;
            store.load(path, instance);
            if (std::string(store.label) == "registry") {
                HKEY key = nullptr;
                EXPECT_EQ(reg.OpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_ACCESS_DENIED) << path;
                EXPECT_EQ(reg.CreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                          ERROR_ACCESS_DENIED)
                    << path;
            }
            struct stat after;
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << path << " is what it was";
            EXPECT_EQ(after.st_ino, before.st_ino) << path;
        }
    }
}

// A file over the size limit is not read; nor is it written, which would lose what it holds.
TEST_F(StoreFiles, AFileOverTheSizeLimitIsNeitherReadNorReplaced) {
    constexpr std::uintmax_t kOver = platform::kLargestStoreFile + 1;
    for (const Store& store : kStores) {
        const std::string path = folder.File(store.label);
        WriteBytes(path, "");
        fs::resize_file(path, kOver);  // sparse: no disk space
        EffectInstance instance{};
        instance.flipLeft = 1;
        EXPECT_EQ(store.save(path, instance), 0) << store.label;
        EXPECT_EQ(fs::file_size(path), kOver) << store.label;
    }
    HKEY key = nullptr;
    EXPECT_EQ(Registries().front()->OpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), kFileTooLarge);
}

// The temporary file (and the registry's lock) beside the store have short names of their own,
// so a store name up to the system's limit can be written.
TEST_F(StoreFiles, NamesUpToTheLongestAreWrittenAndRead) {
    for (const Store& store : kStores) {
        for (std::size_t length : {240, 250, 255}) {
            const std::string path = folder.File(std::string(length, store.label[0]));
            EffectInstance instance{};
            instance.flipRight = 1;
            EXPECT_EQ(store.save(path, instance), 1) << store.label << " " << length;
            EffectInstance loaded{};
            EXPECT_EQ(store.load(path, loaded), 1);
            EXPECT_EQ(loaded.flipLeft, 0);
            EXPECT_EQ(loaded.flipRight, 1) << store.label << " " << length;
        }
    }
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// A save writes into the file a link names; the link stays a link.
TEST_F(StoreFiles, ASaveThroughALinkKeepsTheLink) {
    for (const Store& store : kStores) {
        const std::string target = folder.File(std::string(store.label) + " target");
        const std::string link = folder.File(std::string(store.label) + " link");
        fs::create_symlink(target, link);
        EffectInstance instance{};
        instance.flipLeft = 1;
        EXPECT_EQ(store.save(link, instance), 1) << store.label;
        EXPECT_TRUE(fs::is_symlink(link)) << store.label;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << store.label;
        EffectInstance loaded{};
        EXPECT_EQ(store.load(target, loaded), 1);
        EXPECT_EQ(loaded.flipLeft, 1) << store.label;
    }
}

}  // namespace
}  // namespace polflip::test
