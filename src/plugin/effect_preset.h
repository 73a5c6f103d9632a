// The effect's own parameter list: the two flags as "LPolflip" and "RPolflip", "DWORD DWORD".
#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_list.h"
#include "polflip/polflip.h"

namespace polflip {

struct FlagValues {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

// Reads the two flag values from the store; a value the store does not supply stays 0.
// Nothing when the store could not be read.
std::optional<FlagValues> LoadFlagValues(const ParameterLocation& location);

// Writes the instance's flags, widened to 0 or 1; the parameter store's result.
int SaveFlagValues(const ParameterLocation& location, const EffectInstance& instance);

// A loaded value sets its flag when it is not 0.
inline std::uint8_t FlagFrom(std::uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace polflip
