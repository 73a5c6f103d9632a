// A host in miniature for moving presets between the builds: saves or loads the effect's
// preset below HKEY_CURRENT_USER through the library's entry points, as a host does.
//   registry_preset_tool save <subkey> <left 0|1> <right 0|1>
//   registry_preset_tool load <subkey>        prints "<left> <right>"
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin_library.h"

int main(int argc, char** argv) {
    // The predefined root by its handle value, the same on both systems.
    const auto currentUser = reinterpret_cast<PolflipKey>(static_cast<std::uintptr_t>(0x80000001u));
    const polflip::test::PluginApi& api = polflip::test::Plugin();
    EffectInstance* instance = nullptr;
    if (api.Initialize(nullptr, nullptr, nullptr, &instance) != 1) return 2;
    int status = 2;
    if (argc == 5 && std::strcmp(argv[1], "save") == 0) {
        instance->flipLeft = std::strcmp(argv[3], "0") != 0;
        instance->flipRight = std::strcmp(argv[4], "0") != 0;
        status = api.SavePreset(nullptr, argv[2], currentUser, instance) == 1 ? 0 : 1;
    } else if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        status = api.LoadPreset(nullptr, argv[2], currentUser, instance) == 1 ? 0 : 1;
        std::printf("%d %d\n", instance->flipLeft, instance->flipRight);
    } else {
        std::fprintf(stderr, "usage: %s save <subkey> <left> <right> | load <subkey>\n", argv[0]);
    }
    api.Free(instance);
    return status;
}
