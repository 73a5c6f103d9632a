// What each platform's hooks tell the counters behind AllocationFault.
#pragma once

namespace polflip::test {

// Counts one allocation of the library's; false when this one is to fail.
bool CountAllocation();
// Counts one release of a block (not null).
void CountRelease();
// Puts the platform's hooks in place, once.
void InstallAllocationHooks();

}  // namespace polflip::test
