#include "plugin/effect_preset.h"

#include "params/parameter_store.h"
#include "plugin/instance_flags.h"

namespace polflip {
namespace {

constexpr const char* kFlagNames[] = {"LPolflip", "RPolflip"};
constexpr const char* kFlagTypes = "DWORD DWORD";

}  // namespace

std::optional<FlagValues> LoadFlagValues(const ParameterLocation& location) {
    FlagValues flags;
    void* values[] = {&flags.left, &flags.right};
    if (!LoadParameters(location, ParameterList{kFlagNames, kFlagTypes, values, 2})) return std::nullopt;
    return flags;
}

int SaveFlagValues(const ParameterLocation& location, const EffectInstance& instance) {
    // Only a flag byte of 1 flips its channel; any other byte is saved as the 0 it acts as.
    FlagValues flags{LoadFlag(instance.flipLeft) == 1 ? 1u : 0u, LoadFlag(instance.flipRight) == 1 ? 1u : 0u};
    void* values[] = {&flags.left, &flags.right};
    return SaveParameters(location, ParameterList{kFlagNames, kFlagTypes, values, 2});
}

}  // namespace polflip
