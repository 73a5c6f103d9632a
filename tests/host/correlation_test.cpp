// The streamed FFT cross-correlation against the sum written out, at block edges and lags
// longer than a block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "detect/correlation.h"

namespace polflip::host {
namespace {

double Direct(const std::vector<float>& x, const std::vector<float>& y, int lag) {
    double sum = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const long m = long(n) + lag;
        if (m >= 0 && m < long(y.size())) sum += double(x[n]) * y[std::size_t(m)];
    }
    return sum;
}

TEST(CrossCorrelator, MatchesTheDirectSumAtEveryLag) {
    struct Case {
        std::size_t frames;
        int maxLag;
        std::size_t chunk;  // frames per Add call
    } cases[] = {
        {1000, 40, 1000},                      // shorter than one block
        {200000, 480, 4096},                   // several blocks, fed in small pieces
        {130000, 17, 130000},                  // one call across block edges
        {300000, 40000, 77777},                // a window longer than the default block
        {(16384 - 960) * 3 + 480, 480, 1000},  // ends on a block edge
    };
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (const Case& test : cases) {
        std::vector<float> x(test.frames), y(test.frames);
        for (std::size_t i = 0; i < test.frames; ++i) {
            x[i] = noise(random) + 0.1f;  // a mean, for the centring
            y[i] = noise(random);
        }
        for (std::size_t i = 0; i + 5 < test.frames; ++i) y[i + 5] -= 0.5f * x[i];
        CrossCorrelator correlator(1, test.maxLag);
        for (std::size_t at = 0; at < test.frames; at += test.chunk) {
            const float* other = y.data() + at;
            correlator.Add(x.data() + at, &other, std::min(test.chunk, test.frames - at));
        }
        correlator.Finish();
        const Correlation whole = correlator.Whole(0);
        ASSERT_EQ(whole.frames, test.frames);
        double sx = 0, sy = 0, exx = 0, eyy = 0;
        for (std::size_t i = 0; i < test.frames; ++i) {
            sx += x[i], sy += y[i], exx += double(x[i]) * x[i], eyy += double(y[i]) * y[i];
        }
        const double n = double(test.frames);
        const double scale = std::sqrt((exx - sx * sx / n) * (eyy - sy * sy / n));
        for (int lag : {-test.maxLag, -test.maxLag + 1, -1, 0, 1, 5, test.maxLag / 2, test.maxLag}) {
            const double expected = (Direct(x, y, lag) - sx * sy / n) / scale;
            EXPECT_NEAR(whole.at(lag), expected, 2e-5) << test.frames << " frames, lag " << lag;
        }
        EXPECT_LT(whole.at(5), -0.3);
    }
}

}  // namespace
}  // namespace polflip::host
