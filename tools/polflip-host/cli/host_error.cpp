/*
 * Joins a path, a description and strerror's text into one message.
 */
#include "cli/host_error.h"

#include <cstring>

namespace polflip::host {

std::string SystemMessage(const std::string& path, const std::string& what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

}  // namespace polflip::host
