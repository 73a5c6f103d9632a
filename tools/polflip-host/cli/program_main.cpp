#include "cli/program_main.h"

#include <cstdio>
#include <exception>
#include <string>

#include "cli/host_error.h"
#include "cli/interruption.h"

namespace polflip::host {

namespace {

// After Ctrl-C every way out is an interruption, whatever call it cut short (an open of a FIFO
// that waits for its other end ends with "Interrupted system call"), until an output has begun
// to replace its target: a failure after that is a failure, never "left as it was".
int Fail(const char* message, int exitCode, const std::string& help) {
    std::fflush(stdout);
    if (Interrupted() && !PastCommitPoint() && exitCode != InterruptedExitCode()) {
        std::fprintf(stderr, "polflip-host: interrupted: %s\n", message);
        return InterruptedExitCode();
    }
    std::fprintf(stderr, "polflip-host: %s\n", message);
    if (exitCode == kExitUsage && !help.empty()) std::fprintf(stderr, "Try '%s'.\n", help.c_str());
    return exitCode;
}

}  // namespace

int ProgramMain(int argc, char** argv, const std::vector<CommandSpec>& commands, bool commandOptions,
                RunParsed run) noexcept {
    const CommandSpec* command = nullptr;  // once known, a usage error points at its help
    try {
        const CommandLine line = ParseCommandLine(argc, argv, commands, commandOptions);
        command = line.command;
        if (line.version) {
            std::printf("%s\n", VersionText());
            return kExitOk;
        }
        if (!line.helpText.empty()) {
            std::fputs(line.helpText.c_str(), stdout);
            return kExitOk;
        }
        // A command that was stopped says so by its status; one that returns has finished its
        // work, whenever a signal came.
        return run(line, argc, argv);
    } catch (const HostError& error) {
        const bool programHelp = error.help() == HostError("").help();
        return Fail(error.what(), error.exitCode(),
                    command && programHelp ? "polflip-host " + std::string(command->name) + " --help" : error.help());
    } catch (const std::exception& error) {
        return Fail(error.what(), kExitFailure, "");
    } catch (...) {
        return Fail("unexpected failure", kExitFailure, "");
    }
}

}  // namespace polflip::host
