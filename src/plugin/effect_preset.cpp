#include "plugin/effect_preset.h"

#include <cstdint>

#include "params/parameter_store.h"

namespace polflip {
namespace {

constexpr const char* kFlagNames[] = {"LPolflip", "RPolflip"};
constexpr const char* kFlagTypes = "DWORD DWORD";

// The flags as the store holds them: two DWORDs.
struct FlagValues {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

// A loaded value sets its flag when it is not 0.
std::uint8_t FlagFrom(std::uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace

std::optional<Flags> LoadFlagValues(const ParameterLocation& location) {
    FlagValues flags;
    void* values[] = {&flags.left, &flags.right};
    if (!LoadParameters(location, ParameterList{kFlagNames, kFlagTypes, values, 2})) return std::nullopt;
    return Flags{FlagFrom(flags.left), FlagFrom(flags.right)};
}

int SaveFlagValues(const ParameterLocation& location, const EffectInstance& instance) {
    // Only a flag byte of 1 flips its channel; any other byte is saved as the 0 it acts as.
    const Flags current = LoadFlags(instance);
    FlagValues flags{current.left == 1 ? 1u : 0u, current.right == 1 ? 1u : 0u};
    void* values[] = {&flags.left, &flags.right};
    return SaveParameters(location, ParameterList{kFlagNames, kFlagTypes, values, 2});
}

}  // namespace polflip
