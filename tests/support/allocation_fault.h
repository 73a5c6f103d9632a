// Makes the library's allocations fail on demand and counts what it leaves allocated, so a
// test can show that running out of memory inside an entry point leaks nothing.
#pragma once

namespace polflip::test {

class AllocationFault {
public:
    // Starts counting; the `failAt`-th allocation from now fails (1 is the next one, 0 none).
    explicit AllocationFault(long failAt);
    ~AllocationFault();
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the chosen allocation was reached and made to fail.
    bool Failed() const;
    // Allocations minus releases since the start.
    long Outstanding() const;
};

}  // namespace polflip::test
