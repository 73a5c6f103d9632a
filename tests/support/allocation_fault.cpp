/*
 * Keeps one process-wide set of counters, which AllocationFault starts, stops and reads while the
 * platform hooks update it on each allocation and release.
 */
#include "allocation_fault.h"

#include "allocation_fault_hooks.h"

namespace polflip::test {
namespace {

struct Counters {
    bool active = false;
    bool failed = false;
    long count = 0;
    long failAt = 0;
    long outstanding = 0;
};

Counters& State() {
    static Counters counters;
    return counters;
}

}  // namespace

bool CountAllocation() {
    Counters& s = State();
    if (!s.active) return true;
    // A failed allocation is left out of outstanding, as no block will be released for it.
    // Counting starts at 1, so failAt 0 matches nothing.
    if (++s.count == s.failAt) {
        s.failed = true;
        return false;
    }
    ++s.outstanding;
    return true;
}

void CountRelease() {
    Counters& s = State();
    if (s.active) --s.outstanding;
}

AllocationFault::AllocationFault(long failAt) {
    InstallAllocationHooks();
    State() = Counters{true, false, 0, failAt, 0};
}

AllocationFault::~AllocationFault() { State().active = false; }

bool AllocationFault::Failed() const { return State().failed; }
long AllocationFault::Outstanding() const { return State().outstanding; }

}  // namespace polflip::test
