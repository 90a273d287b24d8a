// BrevanePeriod through the loaded module, called by name as the host calls it.
#include "brevane_module.hpp"
#include "hilbert_period.hpp"

#include <functional>

namespace zpk::test {
namespace {

using BrevanePeriodTest = BrevaneTest;

TEST_F(BrevanePeriodTest, HandsTheEnginesPeriodsToTheHost) {
    const std::vector<float> values = randomPrices(300, 1);
    const int32 first = 3, last = 280;
    CallFrame call(values.size());
    call.addData(Series(values, first, last));
    expectSucceeded(call, call.call(brevanePeriod), first + 6, last);

    std::vector<float> expected(last + 1, 0.0f);
    ASSERT_EQ(brevane::CalcHilbertPeriod(values.data(), first, last, expected.data(), last + 1), 0);
    for (int32 bar = 0; bar <= last; ++bar) {
        ASSERT_EQ(call.outputBits(bar), bitsOf(expected[bar])) << "bar " << bar;
    }
    EXPECT_TRUE(call.outputUntouchedFrom(last + 1));
    // The first reported values are the warm-up, whatever the prices.
    EXPECT_EQ(call.outputBits(first + 5), 0x3F99999Au);  // 1.2, outside the range
    EXPECT_EQ(call.outputBits(first + 6), 0x400A3D71u);  // 2.16
    EXPECT_EQ(call.outputBits(first + 9), 0x408115E0u);  // 4.03392
}

// Rows: ranges too short or reversed, worked out from the engine's warm-up. Z: zero, W: 1.2 (the
// unreported first bar), T: 2.16, U: not written.
TEST_F(BrevanePeriodTest, ShortAndReversedRangesSucceedWithTheirOwnRange) {
    constexpr std::uint32_t Z = 0, W = 0x3F99999A, T = 0x400A3D71, U = kUntouchedBits;
    struct Case {
        int32 first, last;
        std::vector<std::uint32_t> expected;  // bars 0..7
        int32 reportedFirst, reportedLast;
    };
    const Case cases[] = {
        {0, 4, {Z, Z, Z, Z, Z, U, U, U}, 6, 4},
        {0, 5, {Z, Z, Z, Z, Z, W, U, U}, 6, 5},
        {0, 6, {Z, Z, Z, Z, Z, W, T, U}, 6, 6},
        {3, 2, {Z, Z, Z, U, U, U, U, U}, 9, 2},
        {1, 1, {Z, Z, U, U, U, U, U, U}, 7, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.first << ".." << c.last);
        CallFrame call(8);
        call.addData(Series(randomPrices(8, 2), c.first, c.last));
        expectSucceeded(call, call.call(brevanePeriod), c.reportedFirst, c.reportedLast);
        for (std::size_t bar = 0; bar < c.expected.size(); ++bar) {
            EXPECT_EQ(call.outputBits(bar), c.expected[bar]) << "bar " << bar;
        }
    }
}

TEST_F(BrevanePeriodTest, RejectsCountsAndRangesItDoesNotAccept) {
    struct Case {
        const char *what;
        std::function<void(CallFrame &)> spoil;
    };
    const Case cases[] = {
        {"no data array", [](CallFrame &c) { c.data.count = 0; c.data.args[0] = nullptr; }},
        {"two data arrays", [](CallFrame &c) { c.addData(Series({1, 2, 3, 4, 5, 6, 7, 8})); }},
        {"a negative data count", [](CallFrame &c) { c.data.count = -1; }},
        {"a number", [](CallFrame &c) { c.addNumber(1.0f); }},
        {"a text", [](CallFrame &c) { c.addText("x"); }},
        {"a custom argument", [](CallFrame &c) { c.addCustom(0); }},
        {"firstValid -1", [](CallFrame &c) { c.data.args[0]->firstValid = -1; }},
        {"firstValid at the int32 minimum", [](CallFrame &c) { c.data.args[0]->firstValid = std::numeric_limits<int32>::min(); }},
        {"lastValid 0", [](CallFrame &c) { c.data.args[0]->lastValid = 0; }},
        {"the empty range", [](CallFrame &c) { c.data.args[0]->firstValid = 0; c.data.args[0]->lastValid = -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CallFrame call(8);
        call.addData(Series(randomPrices(8, 3)));
        c.spoil(call);
        expectRejected(call, call.call(brevanePeriod));
    }
}

TEST_F(BrevanePeriodTest, IgnoresEverythingButItsDataArray) {
    const Series input(randomPrices(64, 4), 2, 60);
    CallFrame plain(64);
    plain.addData(input);
    ASSERT_EQ(plain.call(brevanePeriod), StatusSuccess);

    CallFrame noisy(64);
    noisy.addData(input);
    noisy.setPrices(Series(randomPrices(64, 5)), Series({1, 2}), Series(), Series(randomPrices(9, 6)),
                    Series({-1, -2, -3}, 0, 2), Series({7}));
    scrambleIgnoredBytes(noisy);
    ASSERT_EQ(noisy.call(brevanePeriod), StatusSuccess);

    EXPECT_EQ(plain.firstValid(), noisy.firstValid());
    EXPECT_EQ(plain.lastValid(), noisy.lastValid());
    EXPECT_EQ(0, std::memcmp(plain.output().data(), noisy.output().data(), 64 * sizeof(float)));
    EXPECT_TRUE(noisy.errorTextUntouched());
}

TEST_F(BrevanePeriodTest, FirstValidNearTheInt32LimitNeverWraps) {
    // firstValid + 6 still fits: the ordinary too-few-bars answer, zeros written at bars 0..lastValid.
    {
        CallFrame call(12);
        call.addData(Series(randomPrices(11, 7), kInt32Max - 6, 10));
        expectSucceeded(call, call.call(brevanePeriod), kInt32Max, 10);
        for (int32 bar = 0; bar <= 10; ++bar) EXPECT_EQ(call.outputBits(bar), 0u) << bar;
        EXPECT_TRUE(call.outputUntouchedFrom(11));
    }
    // firstValid + 6 would pass the limit: too few bars, the empty range, nothing written.
    for (int32 first : {kInt32Max - 5, kInt32Max}) {
        CallFrame call(12);
        call.addData(Series(randomPrices(11, 7), first, 10));
        expectSucceeded(call, call.call(brevanePeriod), 0, -1);
        EXPECT_TRUE(call.outputUntouched());
    }
}

TEST_F(BrevanePeriodTest, APeriodArrayBeyondTheInt32BarCountFailsTheCalculation) {
    // Bars 0..2^31-1 cannot be counted in the engine's int32: the array is never obtained, and
    // nothing of the input is read (it has 8 bars only).
    CallFrame call(8);
    call.addData(Series(randomPrices(8, 8), 0, kInt32Max));
    expectFailed(call, call.call(brevanePeriod), "Hilbert Period Calculation Failed");
}

}  // namespace
}  // namespace zpk::test
