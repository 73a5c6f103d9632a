// The effect's own parameter list: the two flags as "LPolflip" and "RPolflip", "DWORD DWORD".
#pragma once

#include <optional>

#include "params/parameter_list.h"
#include "flags/instance_flags.h"
#include "polflip/polflip.h"

namespace polflip {

// Reads the two flags from the store, each set when its value is not 0; a value the store does
// not supply reads 0. Nothing when the store could not be read.
std::optional<Flags> LoadFlagValues(const ParameterLocation& location);

// Writes the instance's flags, widened to 0 or 1; the parameter store's result.
int SaveFlagValues(const ParameterLocation& location, const EffectInstance& instance);

}  // namespace polflip
