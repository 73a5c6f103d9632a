// Where the program's own file is, the links to it resolved: what it loads (its commands'
// module, the plug-in) is found there, never through the environment or the current folder.
#pragma once

#include <string>

namespace polflip::host {

// The folder, with a slash at its end; throws HostError when the system does not say.
std::string ProgramFolder();

}  // namespace polflip::host
