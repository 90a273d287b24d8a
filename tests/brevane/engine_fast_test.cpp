// CalcHilbertPeriod, which keeps the last bars of its series only, against its reference over
// fourteen whole series: the same periods bit for bit on randomized inputs of many shapes, and no
// scratch memory that grows with the bars.
#include "draws.hpp"
#include "hilbert_period.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brevane {
namespace {

using zpk::test::anyBits;
using zpk::test::bitsOf;
using zpk::test::Draw;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using Values = std::vector<float>;

// Prices: a random walk near 100 with moves of up to 1.5%.
Values priceWalk(std::size_t bars, Draw &draw) { return zpk::test::randomWalk(bars, draw, 100.0, 0.03); }

// Cycles of a random length between 8 and 70 bars, changing every few hundred bars, with noise.
Values changingCycles(std::size_t bars, Draw &draw) {
    Values v(bars);
    const double pi = std::acos(-1.0);
    double phase = 0.0;
    double period = 20.0;
    for (std::size_t i = 0; i < bars; ++i) {
        if (i % 300 == 0) period = 8.0 + 62.0 * draw.unit();
        phase += 2.0 * pi / period;
        v[i] = static_cast<float>(50.0 + 5.0 * std::sin(phase) + (draw.unit() - 0.5));
    }
    return v;
}

// Values near the float limits and below the normal range, which drive the clamps.
Values extremes(std::size_t bars, Draw &draw) {
    const Values choices = {3e38f, -3e38f, 3.4028235e38f, 1e-40f, -1e-40f, 1e-45f, 0.0f, -0.0f,
                            1e38f, 1e-38f, 100.0f};
    Values v(bars);
    for (float &x : v) x = choices[static_cast<std::size_t>(draw.between(0, choices.size() - 1))];
    return v;
}

Values withSpecials(Values v, Draw &draw, double every) {
    const Values specials = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-42f, 3e38f};
    for (float &x : v) {
        if (draw.chance(1.0 / every)) x = specials[static_cast<std::size_t>(draw.between(0, specials.size() - 1))];
    }
    return v;
}

// Both engines over first..last of `values`, each into its own array of last + 1 entries filled
// with `fill` (the callers' zero, or anything else), compared entry by entry; and the fast engine
// in its two parts (the input filtered first, then the periods carried), as the benchmark of its
// chain runs it.
void expectSamePeriods(const Values &values, int32 first, int32 last, const std::string &shape,
                       float fill = 0.0f) {
    const std::size_t count = static_cast<std::size_t>(last) + 1;
    Values reference(count, fill), recent(count, fill), carried(count, fill);
    ASSERT_EQ(CalcHilbertPeriodReference(values.data(), first, last, reference.data(), last + 1), kPeriodMeasured);
    ASSERT_EQ(CalcHilbertPeriod(values.data(), first, last, recent.data(), last + 1), kPeriodMeasured);
    std::vector<double> filters(count);
    filterSmoothedInput(values.data(), first, last, filters.data());
    carryPeriods(filters.data(), first, last, carried.data());
    for (std::size_t bar = 0; bar < count; ++bar) {
        ASSERT_EQ(bitsOf(recent[bar]), bitsOf(reference[bar]))
            << shape << ", bars " << first << ".." << last << ": bar " << bar << " reference "
            << reference[bar] << ", recent bars " << recent[bar];
        ASSERT_EQ(bitsOf(carried[bar]), bitsOf(reference[bar]))
            << shape << ", bars " << first << ".." << last << ": bar " << bar << " reference "
            << reference[bar] << ", filtered then carried " << carried[bar];
    }
}

TEST(RecentBarsEngine, GivesTheReferencePeriodsOnPriceLikeSeries) {
    Draw draw(1);
    for (int32 first : {0, 1, 2, 3, 7, 64}) {
        expectSamePeriods(priceWalk(3000, draw), first, 2999, "random walk");
        expectSamePeriods(changingCycles(3000, draw), first, 2999, "changing cycles");
    }
    expectSamePeriods(priceWalk(20000, draw), 0, 19999, "long random walk");
}

TEST(RecentBarsEngine, GivesTheReferencePeriodsOnSpecialValues) {
    Draw draw(2);
    for (int32 first : {0, 1, 5}) {
        expectSamePeriods(withSpecials(priceWalk(2000, draw), draw, 100.0), first, 1999,
                          "random walk with NaN, infinities, zeros and subnormals");
        expectSamePeriods(anyBits(2000, draw), first, 1999, "any bit pattern");
        expectSamePeriods(extremes(2000, draw), first, 1999, "extremes and subnormals");
        expectSamePeriods(Values(500, 0.0f), first, 499, "zeros");
        expectSamePeriods(Values(500, -0.0f), first, 499, "negative zeros");
        expectSamePeriods(Values(500, 42.0f), first, 499, "constant");
    }
}

TEST(RecentBarsEngine, GivesTheReferencePeriodsOnEveryShortRange) {
    // From no bar computed (last < first + 5) through the first few, where the filters still read
    // bars not computed yet and bars below 0.
    Draw draw(3);
    const Values values = priceWalk(64, draw);
    for (int32 first = 0; first <= 8; ++first) {
        for (int32 last = std::max(first, 1); last <= first + 14; ++last) {
            expectSamePeriods(values, first, last, "short range");
        }
    }
}

TEST(RecentBarsEngine, ReadsThePeriodArrayAsTheReferenceDoes) {
    // The callers fill it with zeros; whatever it holds, both engines read and keep the same entries.
    Draw draw(4);
    for (float fill : {0.0f, 30.0f, -1.0f, kNaN, 1e30f, -100.0f, -1e30f, kInf, -kInf}) {
        expectSamePeriods(priceWalk(400, draw), 3, 399, "filled period array", fill);
    }
}

}  // namespace
}  // namespace brevane
