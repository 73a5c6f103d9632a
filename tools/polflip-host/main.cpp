// polflip-host: flips the polarity of audio files through libPolflip.so, driving it only
// through its exported functions, as any host does.
#include <cstdio>
#include <exception>
#include <memory>

#include "cli/command_line.h"
#include "commands.h"
#include "detect/detect_command.h"
#include "cli/host_error.h"
#include "cli/interruption.h"
#include "plugin/plugin_library.h"

using namespace polflip::host;

int main(int argc, char** argv) {
    try {
        const Options options = ParseCommandLine(argc, argv);
        if (options.help) {
            std::fputs(UsageText(options.command), stdout);
            return kExitOk;
        }
        if (options.version) {
            std::printf("%s\n", VersionText());
            return kExitOk;
        }
        WatchForInterruption();
        if (options.command == "detect") return RunDetect(options);  // analysis only: no plug-in
        const PluginLibrary library(options.library.empty() ? LibraryNextToProgram() : options.library);
        if (options.command == "process") return RunProcess(library, options);
        if (options.command == "preset save") return RunPresetSave(library, options);
        if (options.command == "preset show") return RunPresetShow(library, options);
        if (options.command == "info") return RunInfo(library);
        return RunDemo(library, options);
    } catch (const HostError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "polflip-host: %s\n", error.what());
        if (error.exitCode() == kExitUsage) std::fprintf(stderr, "Try 'polflip-host --help'.\n");
        return error.exitCode();
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "polflip-host: %s\n", error.what());
        return kExitFailure;
    }
}
