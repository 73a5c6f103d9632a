/*
 * Reads the link /proc/self/exe and keeps the path up to its last slash.
 */
#include "cli/program_folder.h"

#include <unistd.h>

#include <cerrno>

#include "cli/host_error.h"

namespace polflip::host {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) throw HostError(SystemMessage("/proc/self/exe", "cannot find the program's own file", errno));
    // readlink adds no terminating null, so n gives the length.
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/') + 1);
}

}  // namespace polflip::host
