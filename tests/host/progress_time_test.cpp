// The times a progress line shows: taken so far, and left at the pace so far once a hundredth
// of the work and a second have passed.
#include <gtest/gtest.h>

#include "cli/progress_bar.h"

namespace polflip::host {
namespace {

TEST(ProgressTime, TakenAndLeft) {
    const struct {
        double elapsed, part;
        const char* text;
    } cases[] = {
        {0.4, 0.5, "0 s"},  // too early for a pace
        {5, 0.005, "5 s"},  // too little done
        {10, 0.25, "10 s, about 30 s left"},
        {80, 0.5, "1 min 20 s, about 1 min 20 s left"},
        {3600, 0.5, "1 h 00 min, about 1 h 00 min left"},
        {12, 1.0, "12 s"},  // done: nothing left
    };
    for (const auto& c : cases) EXPECT_EQ(TimeTakenAndLeft(c.elapsed, c.part), c.text) << c.elapsed << " " << c.part;
}

}  // namespace
}  // namespace polflip::host
