#pragma once

#include "polflip/polflip.h"

namespace polflip {

// Fills the host's information record; false, writing nothing, when its size is wrong.
bool FillPlugInInfo(PlugInInfoRecord& record);

}  // namespace polflip
