// The one way the host's own code reports a failure: a message for stderr and an exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace polflip::host {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }
    // A usage error ends with "Try 'HELP'." (the program's help unless a command's is named);
    // empty when the message already says where to look.
    const std::string& help() const { return help_; }
    HostError& PointAt(std::string help) {
        help_ = std::move(help);
        return *this;
    }

private:
    int exitCode_;
    std::string help_ = "polflip-host --help";
};

// A usage error: exit code 2, and main points at --help.
inline HostError UsageError(const std::string& message) { return HostError(message, kExitUsage); }

// "PATH: what went wrong: strerror(errno)".
std::string SystemMessage(const std::string& path, const std::string& what, int error);

}  // namespace polflip::host
