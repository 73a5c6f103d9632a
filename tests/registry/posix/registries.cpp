// Natively the registry is the stand-in that libPolflip.so exports; its store is a file of
// this test run alone, named before any test starts.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugin_library.h"
#include "registry_functions.h"

namespace polflip::test {
namespace {

// Must stand above kStorePrepared, whose initializer assigns to it: objects in one file are
// initialized from top to bottom.
std::string g_storeDirectory;

// Runs before main. The exit handler is registered after the string was constructed, so it runs
// before the string is destroyed.
const bool kStorePrepared = [] {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char directory[] = "/tmp/polflip-registry-test.XXXXXX";
    if (!mkdtemp(directory)) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_storeDirectory = directory;
    setenv("POLFLIP_REGISTRY", (g_storeDirectory + "/registry.reg").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_storeDirectory, ignored);
    });
    return true;
}();

// The cast checks nothing, so the name and the type given must belong to the same function.
template <class F>
F Export(const char* name) {
    auto* entry = reinterpret_cast<F>(FindEntry(PluginHandle(), name));
    if (!entry) {
        std::fprintf(stderr, "%s is not exported by %s\n", name, POLFLIP_LIBRARY_PATH);
        std::abort();
    }
    return entry;
}

}  // namespace

const std::vector<const RegistryFunctions*>& Registries() {
    // The initializers follow the member order of RegistryFunctions.
    static const RegistryFunctions library{
        "StandIn",
        Export<decltype(&::RegOpenKeyExA)>("RegOpenKeyExA"),
        Export<decltype(&::RegCreateKeyExA)>("RegCreateKeyExA"),
        Export<decltype(&::RegQueryValueExA)>("RegQueryValueExA"),
        Export<decltype(&::RegSetValueExA)>("RegSetValueExA"),
        Export<decltype(&::RegEnumValueA)>("RegEnumValueA"),
        Export<decltype(&::RegDeleteKeyA)>("RegDeleteKeyA"),
        Export<decltype(&::RegCloseKey)>("RegCloseKey"),
    };
    static const std::vector<const RegistryFunctions*> all{&library};
    return all;
}

}  // namespace polflip::test
