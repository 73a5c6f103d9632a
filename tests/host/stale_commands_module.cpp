// A commands module of another version, as an upgrade that replaced the program but not its
// module would leave: the program must refuse it before running anything of it.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* polflip_host_commands_version() {
    return "polflip-host 0.9.0";
}

extern "C" __attribute__((visibility("default"))) int polflip_host_commands_main(int, char**) { std::abort(); }
