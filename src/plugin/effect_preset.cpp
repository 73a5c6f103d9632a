#include "plugin/effect_preset.h"

#include "params/parameter_store.h"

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
    FlagValues flags{instance.flipLeft, instance.flipRight};
    void* values[] = {&flags.left, &flags.right};
    return SaveParameters(location, ParameterList{kFlagNames, kFlagTypes, values, 2});
}

}  // namespace polflip
