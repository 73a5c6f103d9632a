#include "module/commands_module.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "cli/host_error.h"
#include "cli/program_folder.h"

namespace polflip::host {

namespace {

[[noreturn]] void Refuse(const std::string& module, const std::string& why) {
    throw HostError(module + ": " + why + "; polflip-host runs its commands from this module, installed beside it");
}

}  // namespace

int RunInCommandsModule(int argc, char** argv) {
    const std::string module = ProgramFolder() + kCommandsModuleFile;
    // Lazy: of the libraries' functions, a command binds the ones it calls. Never closed: its
    // threads and handlers live until the program ends.
    void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // The loader's message names the file first; it is named once.
        const char* error = dlerror();
        std::string why = error ? error : "cannot be loaded";
        if (why.rfind(module + ": ", 0) == 0) why.erase(0, module.size() + 2);
        Refuse(module, why);
    }
    auto* version =
        reinterpret_cast<decltype(&polflip_host_commands_version)>(dlsym(handle, "polflip_host_commands_version"));
    auto* run = reinterpret_cast<decltype(&polflip_host_commands_main)>(dlsym(handle, "polflip_host_commands_main"));
    if (!version || !run) Refuse(module, "not polflip-host's commands module");
    if (std::strcmp(version(), VersionText()) != 0)
        Refuse(module, std::string("built as ") + version() + ", not as this " + VersionText());
    return run(argc, argv);
}

}  // namespace polflip::host
