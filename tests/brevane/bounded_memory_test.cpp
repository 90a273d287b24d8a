// The recent-bars engine, linked directly, under an address-space limit far below what the reference
// engine's scratch series would take: its scratch memory does not grow with the bars.
#include "address_space_limit.hpp"
#include "draws.hpp"
#include "hilbert_period.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace brevane {
namespace {

using zpk::test::Draw;
using Values = std::vector<float>;

TEST(RecentBarsEngine, NeedsNoScratchMemoryThatGrowsWithTheBars) {
    // A million bars in less room than one whole series of the reference engine would take.
    const int32 last = 1000 * 1000 - 1;
    Draw draw(5);
    // Prices: a random walk near 100 with moves of up to 1.5%.
    const Values values = zpk::test::randomWalk(static_cast<std::size_t>(last) + 1, draw, 100.0, 0.03);
    Values reference(values.size(), 0.0f), recent(values.size(), 0.0f);
    ASSERT_EQ(CalcHilbertPeriodReference(values.data(), 0, last, reference.data(), last + 1), kPeriodMeasured);
    int32 status;
    {
        zpk::test::AddressSpaceLimit limit(1u << 20);
        if (!limit.enforced()) GTEST_SKIP() << "the address-space limit is not enforced here";
        status = CalcHilbertPeriod(values.data(), 0, last, recent.data(), last + 1);
    }
    EXPECT_EQ(status, kPeriodMeasured);
    EXPECT_EQ(std::memcmp(recent.data(), reference.data(), values.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace brevane
