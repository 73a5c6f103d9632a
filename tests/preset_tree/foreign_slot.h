// Calls slot 0 of a node the way a host built by another compiler does.
#pragma once

#include <cstdint>

#include "polflip/preset_tree.h"

namespace polflip::test {

// Destroys `node` through its slot 0 with `flags`. Returns the bytes the call left on the
// stack: 0 when the callee kept the host's convention.
int CallSlotZeroAsHost(CPresetNode* node, std::uint32_t flags);

}  // namespace polflip::test
