// The sliding simple and weighted averages against the reference sums afresh, bit for bit, on
// randomized series of many shapes, with every block store this processor runs; and MyMov's simple,
// triangular and weighted methods against the reference passes they stand for.
#include "sliding_block_forms.hpp"
#include "draws.hpp"
#include "plugin_fixture.hpp"
#include "moving_average.hpp"
#include "numeric.hpp"
#include "sliding_window_average.hpp"
#include "non_finite_floats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zenobar {
namespace {

using zpk::test::kInf;
using zpk::test::kNaN;
using zpk::test::bitsOf;
using zpk::test::CallFrame;
using zpk::test::Series;
using zpk::test::Draw;
using zpk::test::floatFromBits;
using zpk::test::randomWalk;

using zpk::test::kUntouchedBits;  // a NaN no computation writes: what an entry left unwritten holds

using Values = std::vector<float>;

// Prices quoted in cents, as a data feed gives them.
Values centPrices(std::size_t bars, Draw &draw) {
    Values v = randomWalk(bars, draw, 42.0);
    for (float &x : v) {
        x = static_cast<float>(std::round(static_cast<double>(x) * 100.0) / 100.0);
    }
    return v;
}

// Volumes: whole numbers from hundreds to tens of millions.
Values volumes(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (float &x : v) {
        x = static_cast<float>(std::floor(std::pow(10.0, 2.0 + 5.0 * draw.unit())));
    }
    return v;
}

// A price series grown a hundred-million-fold: runs of exact windows have to be started afresh as
// the magnitudes move.
Values exponentialDrift(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (std::size_t i = 0; i < bars; ++i) {
        const double level = 1e-3 * std::pow(1e8, static_cast<double>(i) / bars);
        v[i] = static_cast<float>(level * (1.0 + (draw.unit() - 0.5) * 0.01));
    }
    return v;
}

// Any float at all: random sign, significand and exponent, subnormals included.
Values anyFinite(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (float &x : v) {
        const std::uint32_t exponent = static_cast<std::uint32_t>(draw.between(0, 254));
        x = floatFromBits((draw.bits() & 0x807FFFFFu) | (exponent << 23));
    }
    return v;
}

// Values of two magnitudes `apart` binary orders from each other, with full significands: windows
// whose exactness hinges on the last bit of the bound. With `nearTop` the large values all lie just
// below the next power of two and have one sign, so that sums of a few more terms than a window
// holds pass the bound.
Values twoMagnitudes(std::size_t bars, Draw &draw, int apart, bool nearTop) {
    Values v(bars);
    for (float &x : v) {
        const bool large = draw.chance(0.5);
        const std::uint32_t fraction = draw.bits() & 0x7FFFFFu;
        const std::uint32_t highBits = nearTop && large ? 0x7C0000u : 0u;
        const double significand = 1.0 + static_cast<double>(fraction | highBits) / 8388608.0;
        const double sign = !(nearTop && large) && draw.chance(0.3) ? -1.0 : 1.0;
        x = static_cast<float>(sign * std::ldexp(significand, large ? apart : 0));
    }
    return v;
}

// Values a hair above or below a power of two, both signs: averages that cross from binade to
// binade at every few bars.
Values aroundPowersOfTwo(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (float &x : v) {
        const double power = std::ldexp(1.0, static_cast<int>(draw.between(-3, 3)));
        const double sign = draw.chance(0.1) ? -1.0 : 1.0;
        x = static_cast<float>(sign * power * (1.0 + (draw.unit() - 0.5) * 1e-5));
    }
    return v;
}

// Huge magnitudes only, with infinities and NaNs among them.
Values hugeAndInfinite(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (float &x : v) {
        const std::uint32_t exponent = static_cast<std::uint32_t>(draw.between(240, 255));
        const std::uint32_t fraction = exponent == 255 && draw.chance(0.5) ? 0u : draw.bits() & 0x7FFFFFu;
        x = floatFromBits((draw.bits() & 0x80000000u) | (exponent << 23) | fraction);
    }
    return v;
}

// Signed zeros and small whole numbers whose windows often sum to zero.
Values zerosAndSmallIntegers(std::size_t bars, Draw &draw) {
    Values v(bars);
    for (float &x : v) {
        const std::int64_t pick = draw.between(0, 5);
        x = pick == 0 ? 0.0f : pick == 1 ? -0.0f : static_cast<float>(draw.between(-2, 2));
    }
    return v;
}

// Copies `v` with special values placed at random bars, about one bar in `every`.
Values sprinkled(Values v, Draw &draw, const Values &specials, double every) {
    for (float &x : v) {
        if (draw.chance(1.0 / every)) {
            x = specials[static_cast<std::size_t>(draw.between(0, specials.size() - 1))];
        }
    }
    return v;
}

const Values kSpecials = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-40f, -1e-42f, 3e38f, -3e38f,
                          1e-30f, 1e30f, 0x1p60f, -0x1p60f};

// Every entry of both arrays, and both ranges, identical.
void expectSameBits(const Values &reference, const DataArrayRec &referenceRange, const Values &fast,
                    const DataArrayRec &fastRange, const std::string &what) {
    EXPECT_EQ(fastRange.firstValid, referenceRange.firstValid) << what;
    EXPECT_EQ(fastRange.lastValid, referenceRange.lastValid) << what;
    ASSERT_EQ(fast.size(), reference.size());
    std::size_t mismatches = 0;
    for (std::size_t bar = 0; bar < reference.size() && mismatches < 5; ++bar) {
        if (bitsOf(fast[bar]) != bitsOf(reference[bar])) {
            ++mismatches;
            ADD_FAILURE() << what << ": bar " << bar << " reference " << reference[bar] << " (0x" << std::hex
                          << bitsOf(reference[bar]) << "), sliding " << fast[bar] << " (0x"
                          << bitsOf(fast[bar]) << std::dec << ")";
        }
    }
}

// Every block form this processor runs: the reference, SSE2 and, where the processor has it, AVX2.
std::vector<SlidingBlockForm> runnableForms() {
    const SlidingBlockForms forms = runnableSlidingBlockForms();
    return std::vector<SlidingBlockForm>(forms.begin(), forms.end());
}

// windowAverageReference and slidingWindowAverage over source bars first..last, the sliding form with each
// block form.
void expectSlidingMatchesReference(Values values, int32 first, int32 last, int32 n, bool weighted,
                                 const std::string &shape) {
    const std::string what = shape + (weighted ? ", weighted" : ", simple") + ", n " +
                             std::to_string(n) + ", bars " + std::to_string(first) + ".." +
                             std::to_string(last);
    const DataArrayRec source{values.data(), first, last};
    Values reference(values.size() + 1, floatFromBits(kUntouchedBits));
    DataArrayRec referenceOut{reference.data(), 77, 77};
    windowAverageReference(source, referenceOut, n, weighted);
    for (const SlidingBlockForm &form : runnableForms()) {
        Values fast(values.size() + 1, floatFromBits(kUntouchedBits));
        DataArrayRec fastOut{fast.data(), 77, 77};
        slidingWindowAverageWith(source, fastOut, n, weighted, form);
        expectSameBits(reference, referenceOut, fast, fastOut, what + ", " + form.name);
    }
}

constexpr int32 kPeriods[] = {1, 2, 3, 4, 7, 10, 31, 64, 200, 777};

// Which of the two sums a case averages.
enum class Sums { Both, Simple, Weighted };

// One shape of data for the sliding form against the reference: the values, the bars the call
// passes and the periods they are averaged over.
struct SlidingCase {
    std::string shape;
    Values values;
    int32 first;
    int32 last;
    std::vector<int32> periods;
    Sums sums = Sums::Both;
};

// Sums afresh lose the 1 next to 2^60 in some windows and keep it in others.
Values cancellingHugeValues(std::size_t bars) {
    const Values pattern = {0x1p60f, 1.0f, -0x1p60f, 0x1p60f, 1.0f, 3.0f, -0x1p60f, 0.5f};
    Values values(bars);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = pattern[i % pattern.size()];
    return values;
}

std::vector<SlidingCase> slidingCases() {
    Draw draw(20240607);
    const std::vector<int32> periods(std::begin(kPeriods), std::end(kPeriods));
    const Values prices = randomWalk(7000, draw);
    std::vector<SlidingCase> cases = {
        // Price and volume data.
        {"random walk", randomWalk(1500, draw), 1, 1499, periods},
        {"cent prices", centPrices(1500, draw), 3, 1400, periods},
        {"volumes", volumes(1500, draw), 1, 1499, periods},
        {"exponential drift", exponentialDrift(3000, draw), 1, 2999, periods},
        // Special values among them, and series of nothing else.
        {"random walk with specials", sprinkled(randomWalk(1200, draw), draw, kSpecials, 150.0), 1, 1199, periods},
        {"volumes with NaN and infinities", sprinkled(volumes(1200, draw), draw, {kNaN, kInf, -kInf, 3e38f}, 400.0),
         2, 1199, periods},
        {"signed zeros", zerosAndSmallIntegers(800, draw), 1, 799, periods},
        {"any finite float", anyFinite(800, draw), 1, 799, periods},
        {"huge and infinite", hugeAndInfinite(800, draw), 1, 799, periods},
        {"any float", sprinkled(anyFinite(800, draw), draw, kSpecials, 50.0), 1, 799, periods},
        {"cancelling huge values", cancellingHugeValues(400), 1, 399, {1, 2, 3, 4, 5, 8, 9, 50}},
        // Long periods.
        {"long random walk", prices, 1, 6999, {5000}},
        {"one huge value", sprinkled(prices, draw, {1e30f}, 3000.0), 1, 6999, {5000}},
        {"volumes beyond 16 bits", volumes(33500, draw), 1, 33499, {33000}},
        // Ranges: exactly one window, no window at all, windows starting late in the array.
        {"one window", prices, 1, 200, {200}},
        {"no window", prices, 1, 198, {200}},
        {"late start", prices, 6000, 6999, {300}},
    };
    // The weighted divisor stops being exact above 5792; heavy weights narrow the span that slides.
    for (int32 n : {5792, 5793, 20000}) {
        cases.push_back({"volumes, heavy weights", volumes(n + 600, draw), 1, n + 599, {n}, Sums::Weighted});
        cases.push_back({"random walk, heavy weights", randomWalk(n + 600, draw), 1, n + 599, {n}, Sums::Weighted});
    }
    // Two magnitudes at every distance around the span that the bound lets through for the period:
    // a bound one bit too loose would let inexact sums slide.
    for (int32 n : {2, 3, 4, 5, 16, 100, 1000, 1024}) {
        for (bool weighted : {false, true}) {
            for (bool nearTop : {false, true}) {
                const int limit = exactSpanLimit(n, weighted);
                for (int apart = std::max(limit - 27, 0); apart <= limit - 20; ++apart) {
                    cases.push_back({"two magnitudes " + std::to_string(apart) + " apart" + (nearTop ? ", near the top" : ""),
                                     twoMagnitudes(2500, draw, apart, nearTop), 1, 2499, {n},
                                     weighted ? Sums::Weighted : Sums::Simple});
                }
            }
        }
    }
    // Short series: few windows are summed afresh and stored as one block; from one window to a few
    // more than a block holds, where sliding takes over.
    const Values shortPrices = sprinkled(randomWalk(200, draw), draw, kSpecials, 12.0);
    const Values shortAnything = anyFinite(200, draw);
    for (int32 n : {1, 2, 5, 8, 9, 40}) {
        for (int32 windows : {1, 2, 3, 4, 5, 11, 12, 63, 64, 65, 70}) {
            cases.push_back({"short random walk with specials", shortPrices, 3, 3 + n + windows - 2, {n}});
            cases.push_back({"short, any finite float", shortAnything, 1, n + windows - 1, {n}});
        }
    }
    return cases;
}

TEST(SlidingWindowAverage, MatchesTheReferenceOnEveryShapeOfData) {
    for (const SlidingCase &c : slidingCases()) {
        for (int32 n : c.periods) {
            if (c.sums != Sums::Weighted) expectSlidingMatchesReference(c.values, c.first, c.last, n, false, c.shape);
            if (c.sums != Sums::Simple) expectSlidingMatchesReference(c.values, c.first, c.last, n, true, c.shape);
        }
    }
}

TEST(SlidingWindowAverage, MatchesTheReferenceWhenTheTargetIsTheSource) {
    // The reference form then reads averages it has just written; the sliding form must do the same.
    Draw draw(11);
    for (int32 n : {1, 3, 20}) {
        for (bool weighted : {false, true}) {
            Values reference = randomWalk(300, draw);
            Values fast = reference;
            DataArrayRec referenceRec{reference.data(), 1, 299};
            DataArrayRec fastRec{fast.data(), 1, 299};
            windowAverageReference(referenceRec, referenceRec, n, weighted);
            slidingWindowAverage(fastRec, fastRec, n, weighted);
            expectSameBits(reference, referenceRec, fast, fastRec,
                           "in place, n " + std::to_string(n));
        }
    }
}

TEST(SlidingWindowAverage, SpanLimitLeavesRoomForTheWeights) {
    // 53 bits less the bits of the sum of the weights, rounded up; never more than 51.
    struct Case {
        int32 n;
        bool weighted;
        int limit;
        const char *why;
    };
    const Case cases[] = {
        {1, false, 51, "1 weight, 0 bits: the cap"},
        {2, false, 51, "1 bit: the cap"},
        {3, false, 51, "2 bits"},
        {4, false, 51, "2 bits"},
        {5, false, 50, "3 bits"},
        {1, true, 51, "weight 1: the cap"},
        {2, true, 51, "weights add up to 3, 2 bits"},
        {3, true, 50, "weights add up to 6, 3 bits"},
        {5000, false, 40, "13 bits"},
        {5000, true, 29, "12,502,500 < 2^24"},
        {std::numeric_limits<int32>::max(), true, -8, "weights add up to about 2^61: no bit of a value fits"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(exactSpanLimit(c.n, c.weighted), c.limit) << "n " << c.n << (c.weighted ? ", weighted: " : ": ") << c.why;
    }
}

// ---- The block forms, against the reference one --------------------------------------------------

// Every count up to a few vectors, so that each lane and each rest of a block meets each value.
constexpr std::size_t kBlockCounts[] = {1, 2, 3, 4, 5, 7, 9};

TEST(SlidingBlockForms, EveryFormStoresWhatWindowAverageValueStores) {
    // Sums at and around both clamp limits, beyond them, zeros of both signs, NaNs of both signs,
    // infinities and subnormals, divided by divisors that move a quotient across a limit.
    const double upper = kClampUpper;
    const double lower = kClampLower;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> sums = {
        0.0, -0.0, 1.0, -2.5, 42.125, upper, -upper, std::nextafter(upper, inf), std::nextafter(upper, 0.0),
        lower, -lower, std::nextafter(lower, 0.0), std::nextafter(lower, inf), 3.4e38, -3.4e38, 1e300, -1e300,
        1e-40, -1e-40, 5e-324, -5e-324, lower * 3.0, -lower * 5792.0, inf, -inf, nan, -nan,
        0x1.FFFFFFFp+10, 0x1.000001p-3, 2.0 * upper, 12345678.9, -0.1};
    const double divisors[] = {1.0, 2.0, 3.0, 5.0, 200.0, 16782320.0, 0x1p100};
    const std::vector<SlidingBlockForm> forms = runnableForms();
    ASSERT_GE(forms.size(), 2u) << "the reference, and SSE2 on every x86 target";
    for (double divisor : divisors) {
        for (std::size_t offset = 0; offset < sums.size(); ++offset) {
            for (std::size_t count : kBlockCounts) {
                std::vector<double> block(count);
                for (std::size_t k = 0; k < count; ++k) block[k] = sums[(offset + k) % sums.size()];
                for (const SlidingBlockForm &form : forms) {
                    Values stored(count + 1, floatFromBits(kUntouchedBits));
                    form.storeAverages(block.data(), count, divisor, stored.data());
                    for (std::size_t k = 0; k < count; ++k) {
                        ASSERT_EQ(bitsOf(stored[k]), bitsOf(windowAverageValue(block[k], divisor)))
                            << form.name << ": sum " << block[k] << ", divisor " << divisor << ", lane " << k;
                    }
                    EXPECT_EQ(bitsOf(stored[count]), kUntouchedBits) << form.name << " wrote past the block";
                }
            }
        }
    }
}

TEST(SlidingBlockForms, EveryFormTestsAndSubtractsWhatTheReferenceDoes) {
    // Bounds of a run (2^top, and the probe of 2^grain) against values inside, at and beyond them:
    // each value alone in a block of prices, in every lane, so that one failing lane must fail the
    // block.
    struct Bounds {
        int top, grain;
    };
    const Bounds bounds[] = {{7, -16}, {0, -20}, {30, 0}, {-100, -140}};
    const float specials[] = {kNaN, -kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-40f, 127.99999f, 128.0f, -128.0f,
                              0x1p-16f, 0x1p-17f, 3.0f * 0x1p-17f, 0x1p30f, 0x1.000002p30f, 0x1p-101f, 1.5f};
    const std::vector<SlidingBlockForm> forms = runnableForms();
    for (const Bounds b : bounds) {
        const double topBound = std::ldexp(1.0, b.top);
        const double grainProbe = std::ldexp(1.5, b.grain + 52);
        for (float special : specials) {
            for (std::size_t count : kBlockCounts) {
                for (std::size_t lane = 0; lane < count; ++lane) {
                    Values entering(count, static_cast<float>(std::ldexp(1.0, b.grain + 1)));
                    Values leaving(count, static_cast<float>(std::ldexp(3.0, b.grain)));
                    entering[lane] = special;
                    leaving[(lane + 1) % count] = special;
                    std::vector<double> reference(count), fast(count);
                    const bool referenceHeld = forms.front().heldDifferences(entering.data(), leaving.data(), count,
                                                                           topBound, grainProbe, reference.data());
                    for (const SlidingBlockForm &form : forms) {
                        const bool held = form.heldDifferences(entering.data(), leaving.data(), count, topBound,
                                                               grainProbe, fast.data());
                        const std::string what = std::string(form.name) + ": value " + std::to_string(special) +
                                                 ", top " + std::to_string(b.top) + ", lane " +
                                                 std::to_string(lane) + " of " + std::to_string(count);
                        EXPECT_EQ(held, referenceHeld) << what;
                        for (std::size_t k = 0; k < count; ++k) {
                            EXPECT_EQ(std::memcmp(&fast[k], &reference[k], sizeof(double)), 0) << what << ", bar " << k;
                        }
                    }
                }
            }
        }
    }
}

// Whole numbers below 2^20 in magnitude, multiples of 2^-8 below 2^12, signed zeros, and multiples
// of 2^-149 below 2^-125 (whose averages the lower clamp takes in part): values whose window sums
// are exact in any order for every n below, with the bounds that say so.
struct HeldValues {
    const char *name;
    Values values;
    double topBound;
    double grainProbe;  // 1.5·2^(grain + 52)
};

std::vector<HeldValues> heldValueShapes(std::size_t bars, Draw &draw) {
    Values whole(bars), fractions(bars), tiny(bars);
    for (std::size_t k = 0; k < bars; ++k) {
        whole[k] = static_cast<float>(draw.between(-(1 << 20) + 1, (1 << 20) - 1));
        fractions[k] = static_cast<float>(std::ldexp(static_cast<double>(draw.between(-(1 << 20) + 1, (1 << 20) - 1)), -8));
        tiny[k] = static_cast<float>(std::ldexp(static_cast<double>(draw.between(-(1 << 24) + 1, (1 << 24) - 1)), -149));
    }
    return {{"whole numbers", whole, 0x1p20, 0x1.8p52},
            {"multiples of 2^-8", fractions, 0x1p12, 0x1.8p44},
            {"signed zeros", zerosAndSmallIntegers(bars, draw), 0x1p20, 0x1.8p52},
            {"multiples of 2^-149", tiny, 0x1p-125, 0x1.8p-97}};
}

TEST(SlidingBlockForms, EveryFormSlidesTheBlocksOfTheReference) {
    // Blocks of windows from a window summed afresh, n from where each side-by-side carry is taken
    // (5 plain, 15 weighted): every form's averages and carried sums bit for bit those of one bar
    // after the other. A value the run does not hold (a NaN, one too large, one off the grain), in
    // any lane, makes every form refuse the block and leave the carried sums as they were.
    Draw draw(60221);
    const std::vector<SlidingBlockForm> forms = runnableForms();
    const float unheld[] = {kNaN, 0x1p21f, 0x1p-9f};
    for (const HeldValues &shape : heldValueShapes(400, draw)) {
        for (bool weighted : {false, true}) {
            for (int32 n : {5, 6, 15, 16, 200}) {
                if (weighted && n < 15) continue;
                for (std::size_t count : {1, 2, 3, 4, 5, 7, 9, 64}) {
                    for (int spoilt = -1; spoilt < static_cast<int>(std::min<std::size_t>(count, 5)); ++spoilt) {
                        Values values = shape.values;
                        if (spoilt >= 0) values[n + spoilt] = unheld[spoilt % 3];
                        const double plainStart = windowSumAfresh(values.data(), 0, n, false);
                        const double weightedStart = windowSumAfresh(values.data(), 0, n, true);
                        const auto slideWith = [&](const SlidingBlockForm &form, double &plain, double &sum,
                                                   Values &out) {
                            out.assign(count, 0.0f);
                            const SlideBlock block{values.data() + n, values.data(), count, shape.topBound,
                                                   shape.grainProbe, static_cast<double>(n),
                                                   windowDivisor(n, weighted), out.data()};
                            return (weighted ? form.slideWeighted : form.slidePlain)(block, plain, sum);
                        };
                        double referencePlain = plainStart, referenceWeighted = weightedStart;
                        Values reference;
                        const bool referenceSlid = slideWith(forms.front(), referencePlain, referenceWeighted, reference);
                        ASSERT_EQ(referenceSlid, spoilt < 0) << shape.name;
                        for (const SlidingBlockForm &form : forms) {
                            const std::string what = std::string(form.name) + ", " + shape.name + ", n " +
                                                     std::to_string(n) + (weighted ? " weighted, " : ", ") +
                                                     std::to_string(count) + " bars, spoilt at " +
                                                     std::to_string(spoilt);
                            double plain = plainStart, sum = weightedStart;
                            Values out;
                            EXPECT_EQ(slideWith(form, plain, sum, out), referenceSlid) << what;
                            EXPECT_EQ(bitsOf(plain), bitsOf(referencePlain)) << what;
                            EXPECT_EQ(bitsOf(sum), bitsOf(referenceWeighted)) << what;
                            for (std::size_t k = 0; referenceSlid && k < count; ++k) {
                                EXPECT_EQ(bitsOf(out[k]), bitsOf(reference[k])) << what << ", bar " << k;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SlidingBlockForms, TheModuleRunsTheWidestFormThisProcessorRuns) {
    const SlidingBlockForms forms = runnableSlidingBlockForms();
    EXPECT_EQ(&chosenSlidingBlockForm(), &forms[forms.count - 1]);
    EXPECT_EQ(std::string(forms[0].name), "reference");
}

// ---- MyMov as shipped, against the reference passes ---------------------------------------------

// MyMov over `values` (bars first..last valid, close valid over all of them) into `out`.
int32 runMyMov(const Values &values, int32 first, int32 last, float period, int32 method, Values &out) {
    CallFrame frame(out.size());
    frame.setPrice('C', Series(values, 1, static_cast<int32>(values.size()) - 1));
    frame.addData(Series(values, first, last));
    frame.addNumber(period);
    frame.addCustom(method);
    const int32 status = frame.callWith([](auto... records) { return movingAverage(zpk::Call{records...}); });
    out = frame.output();
    out.push_back(floatFromBits(static_cast<std::uint32_t>(frame.firstValid())));
    out.push_back(floatFromBits(static_cast<std::uint32_t>(frame.lastValid())));
    return status;
}

// What the reference passes give for a method, with the range appended like runMyMov does.
void myMovReference(Values &values, int32 first, int32 last, int32 n, int32 method, Values &out) {
    DataArrayRec source{values.data(), first, last};
    DataArrayRec target{out.data(), 77, 77};
    if (method == TriangularMethod) {
        const int32 m = triangularLength(n);
        Values scratchValues(static_cast<std::size_t>(last) + 2, 0.0f);
        DataArrayRec scratch{scratchValues.data(), 0, -1};
        windowAverageReference(source, scratch, m, false);
        windowAverageReference(scratch, target, m, false);
    } else {
        windowAverageReference(source, target, n, method == WeightedMethod);
    }
    out.push_back(floatFromBits(static_cast<std::uint32_t>(target.firstValid)));
    out.push_back(floatFromBits(static_cast<std::uint32_t>(target.lastValid)));
}

void expectMyMovMatchesReference(Values values, int32 first, int32 last, int32 n, int32 method,
                               const std::string &shape) {
    Values shipped(values.size(), floatFromBits(kUntouchedBits));
    Values reference = shipped;
    ASSERT_EQ(runMyMov(values, first, last, static_cast<float>(n), method, shipped), StatusSuccess);
    myMovReference(values, first, last, n, method, reference);
    const std::string what = shape + ", method " + std::to_string(method) + ", n " + std::to_string(n);
    ASSERT_EQ(shipped.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(bitsOf(shipped[i]), bitsOf(reference[i])) << what << ", entry " << i
                                                          << " (the last two are the range)";
    }
}

TEST(SlidingMyMov, SimpleTriangularAndWeightedMatchTheReferencePasses) {
    Draw draw(31337);
    for (int32 method : {SimpleMethod, TriangularMethod, WeightedMethod}) {
        for (int32 n : {1, 2, 3, 4, 5, 9, 10, 13, 200, 999}) {
            expectMyMovMatchesReference(randomWalk(2200, draw), 1, 2199, n, method, "random walk");
            expectMyMovMatchesReference(sprinkled(randomWalk(2200, draw), draw, kSpecials, 300.0), 5,
                                      2150, n, method, "random walk with specials");
            expectMyMovMatchesReference(anyFinite(1200, draw), 1, 1199, n, method, "any finite float");
        }
        expectMyMovMatchesReference(randomWalk(6000, draw), 1, 5999, 5000, method, "long period");
    }
}

// ---- The exponential average with the previous value in a register ------------------------------

// exponentialAverageReference and runningExponentialAverage over bars first..last of `values`, into arrays
// apart and into the source itself, in place and shifted by `shift` bars.
void expectRunningExponentialMatchesReference(const Values &values, int32 first, int32 last, int32 n,
                                            const std::string &shape) {
    const std::string what = shape + ", exponential, n " + std::to_string(n) + ", bars " +
                             std::to_string(first) + ".." + std::to_string(last);
    {
        Values source = values;
        const DataArrayRec sourceRange{source.data(), first, last};
        Values reference(values.size(), floatFromBits(kUntouchedBits));
        Values fast = reference;
        DataArrayRec referenceOut{reference.data(), 77, 77};
        DataArrayRec fastOut{fast.data(), 77, 77};
        exponentialAverageReference(sourceRange, referenceOut, n);
        runningExponentialAverage(sourceRange, fastOut, n);
        expectSameBits(reference, referenceOut, fast, fastOut, what);
    }
    for (std::ptrdiff_t shift : {0, 1, -1, 3}) {
        // One array both read and written: the target starts `shift` bars after the source.
        Values reference = values;
        reference.resize(values.size() + 8, 0.0f);
        Values fast = reference;
        const std::size_t base = 4;
        const DataArrayRec referenceSource{reference.data() + base, first, last};
        const DataArrayRec fastSource{fast.data() + base, first, last};
        DataArrayRec referenceOut{reference.data() + base + shift, 77, 77};
        DataArrayRec fastOut{fast.data() + base + shift, 77, 77};
        exponentialAverageReference(referenceSource, referenceOut, n);
        runningExponentialAverage(fastSource, fastOut, n);
        expectSameBits(reference, referenceOut, fast, fastOut, what + ", shared array, shift " + std::to_string(shift));
    }
}

TEST(RunningExponentialAverage, MatchesTheReferenceOnEveryDataShape) {
    Draw draw(8675309);
    for (int32 n : {1, 2, 3, 4, 7, 10, 31, 200, 777}) {
        expectRunningExponentialMatchesReference(randomWalk(1500, draw), 1, 1499, n, "random walk");
        expectRunningExponentialMatchesReference(sprinkled(randomWalk(1500, draw), draw, kSpecials, 40.0), 3,
                                               1490, n, "random walk with specials");
        expectRunningExponentialMatchesReference(anyFinite(1200, draw), 1, 1199, n, "any finite float");
        expectRunningExponentialMatchesReference(hugeAndInfinite(900, draw), 2, 899, n, "huge and infinite");
        expectRunningExponentialMatchesReference(zerosAndSmallIntegers(900, draw), 1, 899, n, "zeros");
        expectRunningExponentialMatchesReference(twoMagnitudes(900, draw, 140, false), 1, 899, n,
                                               "tiny and subnormal");
        expectRunningExponentialMatchesReference(aroundPowersOfTwo(900, draw), 1, 899, n, "around powers of two");
    }
}

// The carried rounding against the conversion it stands for: wherever it claims a double, it gives
// storedValue's float32, on every binade edge, halfway case and clamp limit.
TEST(RunningExponentialAverage, FloatRoundingGivesTheStoredValueWhereverItHolds) {
    Draw draw(27182818);
    const float edges[] = {1.0f, 1.5f, 0x1.FFFFFEp0f, 42.25f, -42.25f, 0x1p-126f, kClampLower, -kClampLower,
                           0x1.FFFFFEp-120f, kClampUpper, -kClampUpper, 0x1p127f, 3e38f, 1e-30f};
    const auto expectRounding = [](float binadeOf, double s) {
        const FloatRounding rounding = roundingNear(binadeOf);
        if (rounding.holds(s)) {
            EXPECT_EQ(bitsOf(rounding.rounded(s)), bitsOf(static_cast<double>(storedValue(s))))
                << std::hexfloat << s << " in the binade of " << binadeOf;
        }
    };
    for (const float v : edges) {
        const double below = std::nextafter(v, 0.0f);
        const double above = std::nextafter(v, 2.0f * v);
        for (const double s : {static_cast<double>(v), below, above, (v + below) / 2.0, (v + above) / 2.0,
                               std::nextafter((v + above) / 2.0, 0.0), std::nextafter((v + above) / 2.0, 1e300),
                               std::nextafter(static_cast<double>(v), 0.0), 2.0 * v, v / 2.0}) {
            expectRounding(v, s);
            expectRounding(v, -s);
        }
    }
    for (int i = 0; i < 100000; ++i) {
        const float v = floatFromBits(static_cast<std::uint32_t>(draw.between(0x00800000, 0x7F7FFFFF)));
        const double s = static_cast<double>(v) * (1.0 + (draw.unit() - 0.5) * 1e-6);
        expectRounding(v, s);
    }
    // Doubles outside the binade, a NaN and an infinity are left to the conversion.
    const FloatRounding rounding = roundingNear(3.0f);
    for (const double s : {1.99, 4.0, 0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e300 * 1e300}) {
        EXPECT_FALSE(rounding.holds(s)) << s;
    }
    EXPECT_FALSE(roundingNear(0.0f).holds(0.0));
    EXPECT_FALSE(roundingNear(kClampUpper).holds(std::nextafter(static_cast<double>(kClampUpper), 1e300)));
    EXPECT_FALSE(roundingNear(kClampLower).holds(std::nextafter(static_cast<double>(kClampLower), 0.0)));
}

TEST(RunningExponentialAverage, MatchesTheReferenceOnEveryShortRange) {
    // The seed alone, the seed and one bar, and every start and end near it.
    Draw draw(5551212);
    const Values values = sprinkled(randomWalk(40, draw), draw, kSpecials, 6.0);
    for (int32 n = 1; n <= 6; ++n) {
        for (int32 first = 1; first <= 5; ++first) {
            for (int32 last = first + n - 1; last <= first + n + 3; ++last) {
                expectRunningExponentialMatchesReference(values, first, last, n, "short range");
            }
        }
    }
}

TEST(SlidingMyMov, ExponentialMatchesTheReference) {
    Draw draw(4242);
    for (int32 n : {1, 2, 5, 200}) {
        Values values = sprinkled(randomWalk(1000, draw), draw, kSpecials, 100.0);
        Values shipped(values.size(), floatFromBits(kUntouchedBits));
        ASSERT_EQ(runMyMov(values, 2, 990, static_cast<float>(n), ExponentialMethod, shipped), StatusSuccess);
        Values reference(values.size(), floatFromBits(kUntouchedBits));
        DataArrayRec target{reference.data(), 77, 77};
        exponentialAverageReference(DataArrayRec{values.data(), 2, 990}, target, n);
        for (std::size_t bar = 0; bar < values.size(); ++bar) {
            ASSERT_EQ(bitsOf(shipped[bar]), bitsOf(reference[bar])) << "n " << n << ", bar " << bar;
        }
        EXPECT_EQ(bitsOf(shipped[values.size()]), static_cast<std::uint32_t>(target.firstValid));
        EXPECT_EQ(bitsOf(shipped[values.size() + 1]), static_cast<std::uint32_t>(target.lastValid));
    }
}

// ---- The range MyMov reports, against its rule -------------------------------------------------

TEST(MyMovRange, EveryMethodReportsItsLookBackAndTheReferencePassesAgree) {
    // Each method over periods around the triangular length's cases (n even, 4k + 1, 4k + 3),
    // sources that fit the period exactly, by one bar, or leave the triangular pass nothing.
    Draw draw(1234);
    const Values values = randomWalk(80, draw);
    struct Range {
        int32 first, last;
    };
    for (int32 method : {SimpleMethod, TriangularMethod, WeightedMethod, ExponentialMethod}) {
        for (int32 n : {1, 2, 3, 4, 5, 6, 7, 9, 12, 13}) {
            for (const Range r : {Range{1, 70}, Range{5, 5 + n - 1}, Range{5, 5 + n}, Range{3, 3 + n + 1}}) {
                const Bar lookBack = myMovLookBack(static_cast<Method>(method), n);
                const std::string what = "method " + std::to_string(method) + ", n " + std::to_string(n) +
                                         ", bars " + std::to_string(r.first) + ".." + std::to_string(r.last);
                Values source = values;
                Values shipped(values.size(), floatFromBits(kUntouchedBits));
                ASSERT_EQ(runMyMov(source, r.first, r.last, static_cast<float>(n), method, shipped), StatusSuccess);
                EXPECT_EQ(static_cast<Bar>(bitsOf(shipped[values.size()])), r.first + lookBack) << what;
                EXPECT_EQ(static_cast<int32>(bitsOf(shipped[values.size() + 1])), r.last) << what;

                Values reference(values.size() + 2, floatFromBits(kUntouchedBits));
                if (method == ExponentialMethod) {
                    DataArrayRec target{reference.data(), 77, 77};
                    exponentialAverageReference(DataArrayRec{source.data(), r.first, r.last}, target, n);
                    reference[values.size()] = floatFromBits(static_cast<std::uint32_t>(target.firstValid));
                } else {
                    reference.resize(values.size());
                    myMovReference(source, r.first, r.last, n, method, reference);
                }
                EXPECT_EQ(static_cast<Bar>(bitsOf(reference[values.size()])), r.first + lookBack)
                    << what << ", the reference passes";
            }
        }
    }
}

}  // namespace
}  // namespace zenobar
