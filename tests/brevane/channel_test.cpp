// ChannelHigh and ChannelLow through the loaded module, called by name as the host calls them, and
// their range function directly.
#include "brevane_module.hpp"
#include "call_rules.hpp"
#include "channel_rules.hpp"
#include "hilbert_period.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace zpk::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a test needs to know of each twin.
struct Twin {
    const char *name;
    char letter;  // the price series it reads: H or L
    float start;  // the value of a bar whose window holds no candidate
};
const Twin kHigh{"ChannelHigh", 'H', 0.0f};
const Twin kLow{"ChannelLow", 'L', 100000.0f};

class ChannelTest : public BrevaneTest {
protected:
    CalcFunction function(const Twin &twin) const { return twin.letter == 'H' ? channelHigh : channelLow; }
};

// A call of a channel twin: the user's series, the twin's price series, the two numbers.
CallFrame channelCall(const Twin &twin, const Series &user, const Series &prices, float multiplier,
                        float alternate, std::size_t outputBars) {
    CallFrame call(outputBars);
    call.addData(user);
    call.setPrice(twin.letter, prices);
    call.addNumber(multiplier);
    call.addNumber(alternate);
    return call;
}

// A successful call reporting the range the channels' range function gives for the twin's price
// series. The tests whose point is the range itself type theirs.
void expectSucceededOverItsSeries(const CallFrame &call, int32 status, const Twin &twin) {
    const DataArrayRec &series = twin.letter == 'H' ? call.prices.high : call.prices.low;
    const std::optional<brevane::ReportedRange> range = brevane::reportedRange(series);
    ASSERT_TRUE(range.has_value());
    expectSucceeded(call, status, range->firstValid, range->lastValid);
}

// Expected values of one twin at bars 0..11; U: not written.
constexpr float U = std::numeric_limits<float>::infinity();
using Twelve = std::vector<float>;

void expectValues(const CallFrame &call, const Twelve &expected) {
    for (std::size_t bar = 0; bar < expected.size(); ++bar) {
        if (expected[bar] == U) {
            EXPECT_EQ(call.outputBits(bar), kUntouchedBits) << "bar " << bar << " was written";
        } else {
            EXPECT_EQ(call.outputBits(bar), bitsOf(expected[bar])) << "bar " << bar;
        }
    }
    EXPECT_TRUE(call.outputUntouchedFrom(expected.size()));
}

// The twelve values X = 10, 12, 11, 15, 14, 13, 9, 8, 16, 7, 6, 5 as highs and as lows. Rows say
// where their expected values come from; "by hand" rows take the window of every bar from the depth
// given. The engine's periods at bars 5..9 are 1.2, 2.16, 2.928, 3.5424, 4.03392 whatever the input,
// and 4.43..4.88 at bars 10 and 11 (within the rate limits), so depths from the period are known.
struct FigureCase {
    const char *what;
    int32 priceFirst;
    int32 userFirst, userLast;
    float multiplier, alternate;
    Twelve high, low;
};

const FigureCase kFigures[] = {
    {"FS 0, alternate 3 (the worked figures)", 0, 0, 11, 1, 3,
     {0, 12, 12, 15, 15, 15, 15, 14, 16, 16, 16, 16},
     {100000, 12, 11, 11, 11, 11, 9, 8, 8, 7, 6, 5}},
    {"FS 1, alternate 3: the current bar is left out (the worked figures)", 1, 0, 11, 1, 3,
     {U, 0, 12, 12, 15, 15, 15, 14, 13, 16, 16, 16},
     {U, 100000, 12, 11, 11, 11, 13, 9, 8, 8, 7, 6}},
    {"FS 4, alternate 3: no offset is walked (the worked figures)", 4, 0, 11, 1, 3,
     {U, U, U, U, 0, 0, 0, 0, 0, 0, 0, 0},
     {U, U, U, U, 100000, 100000, 100000, 100000, 100000, 100000, 100000, 100000}},
    {"FS 2, alternate 5: windows reach bar 1, below FS (by hand)", 2, 0, 11, 1, 5,
     {U, U, 0, 12, 12, 15, 15, 15, 15, 14, 16, 16},
     {U, U, 100000, 12, 11, 11, 11, 11, 9, 8, 8, 7}},
    {"no period computed (U 7..11), alternate 0: bars i and i-1 (the worked figures)", 0, 7, 11, 1, 0,
     {0, 12, 12, 15, 15, 14, 13, 9, 16, 16, 7, 6},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"user firstValid at the int32 limit: no period computed either", 0, kInt32Max, 11, 1, 0,
     {0, 12, 12, 15, 15, 14, 13, 9, 16, 16, 7, 6},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"multiplier -1 is taken as 0: depth 1", 0, 0, 11, -1, 0,
     {0, 12, 12, 15, 15, 14, 13, 9, 16, 16, 7, 6},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"multiplier NaN is taken as 0: depth 1", 0, 0, 11, kNaN, 0,
     {0, 12, 12, 15, 15, 14, 13, 9, 16, 16, 7, 6},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"depth from the period, multiplier 1: 1 to bar 5, then 2, 2, 3, 4, 4, 4 (by hand)", 0, 0, 11, 1, 0,
     {0, 12, 12, 15, 15, 14, 14, 13, 16, 16, 16, 16},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"alternate -5 is taken as 0: the period decides, as above", 0, 0, 11, 1, -5,
     {0, 12, 12, 15, 15, 14, 14, 13, 16, 16, 16, 16},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"alternate NaN is taken as 0: the period decides, as above", 0, 0, 11, 1, kNaN,
     {0, 12, 12, 15, 15, 14, 14, 13, 16, 16, 16, 16},
     {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5}},
    {"depth from the period, multiplier 2.5: 1 to bar 4, then 3, 5, 7, 8, 10, 11 (by hand)", 0, 0, 11, 2.5f, 0,
     {0, 12, 12, 15, 15, 15, 15, 15, 16, 16, 16, 16},
     {100000, 12, 11, 11, 14, 11, 9, 8, 8, 7, 6, 5}},
    {"bars beyond the user's lastValid have period 0 (U 0..5, multiplier 100; by hand)", 0, 0, 5, 100, 0,
     {0, 12, 12, 15, 15, 15, 13, 9, 16, 16, 7, 6},
     {100000, 12, 11, 11, 14, 11, 9, 8, 8, 7, 6, 5}},
};

TEST_F(ChannelTest, TheTwelveValueFigures) {
    for (const FigureCase &c : kFigures) {
        SCOPED_TRACE(c.what);
        for (const Twin *twin : {&kHigh, &kLow}) {
            SCOPED_TRACE(twin->name);
            // The user's series is X as well; only its range and the periods measured on it count.
            CallFrame call = channelCall(*twin, Series(kTwelve, c.userFirst, c.userLast),
                                           Series(kTwelve, c.priceFirst, 11), c.multiplier, c.alternate, 12);
            expectSucceededOverItsSeries(call, call.call(function(*twin)), *twin);
            expectValues(call, twin == &kHigh ? c.high : c.low);
        }
    }
}

// The depth shows directly over a price series that only falls (highs) or only rises (lows): the
// extreme of bar i's window is the bar furthest back, i - depth, cut at bar 1. The user's series is a
// sine wave of period 60, whose measured period is 49.999996185302734 on every bar from 200 on.
TEST_F(ChannelTest, TheDepthOfEveryWindow) {
    struct Case {
        float multiplier, alternate;
        int32 depth;  // at bars 200 and later
    };
    const Case cases[] = {
        {1, 3, 3},      {1, 7.9f, 7},   {1, 0.5f, 1},   {1, 100, 100},  {1, 250, 100},
        {1, -5, 49},    {1, kNaN, 49},  {1, 0, 49},     {2, 0, 99},     {0.25f, 0, 12},
        {-1, 0, 1},     {kNaN, 0, 1},   {0, 0, 1},
    };
    const int32 bars = 300;
    std::vector<float> user(bars), falling(bars), rising(bars);
    const double pi = std::acos(-1.0);
    for (int32 i = 0; i < bars; ++i) {
        user[i] = static_cast<float>(100.0 + 10.0 * std::sin(2.0 * pi * i / 60.0));
        falling[i] = static_cast<float>(1000 - i);
        rising[i] = static_cast<float>(1000 + i);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "multiplier " << c.multiplier << ", alternate " << c.alternate);
        for (const Twin *twin : {&kHigh, &kLow}) {
            const std::vector<float> &prices = twin == &kHigh ? falling : rising;
            CallFrame call = channelCall(*twin, Series(user), Series(prices), c.multiplier, c.alternate, bars);
            expectSucceededOverItsSeries(call, call.call(function(*twin)), *twin);
            for (int32 bar = 200; bar < bars; ++bar) {
                const int32 furthest = std::max(1, bar - c.depth);
                ASSERT_EQ(call.outputBits(bar), bitsOf(prices[furthest])) << twin->name << ", bar " << bar;
            }
        }
    }
}

// The first candidate a window walks that is not a NaN starts its running value, so no price lies
// beyond the start value's reach: small fixtures by hand, each against one twin.
struct FirstCandidateCase {
    const char *what;
    const Twin *twin;
    int32 priceFirst;
    float multiplier, alternate;
    Twelve prices;
    Twelve expected;
};

const FirstCandidateCase kFirstCandidates[] = {
    // Depth 2 from FS 0: bars i, i - 1, i - 2, cut at bar 1.
    {"highs below 0 give their greatest; zeros the newest zero, -0 included", &kHigh, 0, 1, 2,
     {5, -1, -0.0f, -2, 0, -3, -0.0f, -4},
     {0, -1, -0.0f, -0.0f, 0, 0, -0.0f, -0.0f}},
    {"lows above 100000 give their least", &kLow, 0, 1, 2,
     {5, 100004, 100002.5f, 100003, 100001, 100007, 100006, 100008},
     {100000, 100004, 100002.5f, 100002.5f, 100001, 100001, 100001, 100006}},
    // Depth 2 from FS 1: bars i - 1 and i - 2. A window of NaNs alone has no candidate.
    {"highs: a window of NaNs only keeps the start value", &kHigh, 1, 1, 2,
     {7, kNaN, kNaN, -5, kNaN, kNaN, kNaN, -3},
     {U, 0, 0, 0, -5, -5, 0, 0}},
    {"lows: a window of NaNs only keeps the start value", &kLow, 1, 1, 2,
     {7, kNaN, kNaN, 100005, kNaN, kNaN, kNaN, 100003},
     {U, 100000, 100000, 100000, 100005, 100005, 100000, 100000}},
    // Multiplier 0: depth 1 on every bar, the depth of the cycle-driven windows.
    {"cycle-driven depth 1 from FS 0: bars i and i - 1", &kHigh, 0, 0, 0,
     {3, -4, -2, -0.0f, kNaN, -6, -1, -1},
     {0, -4, -2, -0.0f, -0.0f, -6, -1, -1}},
    {"cycle-driven depth 1 from FS 0, lows", &kLow, 0, 0, 0,
     {3, 100004, kNaN, kNaN, 100002, 100006, 100001, 100001},
     {100000, 100004, 100004, 100000, 100002, 100002, 100001, 100001}},
};

TEST_F(ChannelTest, TheFirstCandidateStartsTheRunningValue) {
    for (const FirstCandidateCase &c : kFirstCandidates) {
        SCOPED_TRACE(c.what);
        const std::size_t bars = c.prices.size();
        CallFrame call = channelCall(*c.twin, Series(kTwelve, 0, 11),
                                     Series(c.prices, c.priceFirst, static_cast<int32>(bars) - 1),
                                     c.multiplier, c.alternate, bars);
        expectSucceededOverItsSeries(call, call.call(function(*c.twin)), *c.twin);
        expectValues(call, c.expected);
    }
}

// Lows from 100,000.5 to 100,016.5 and highs from -0.5 to -16.5, in an order that puts the
// extreme anywhere in a window: every bar gives its window's least low or greatest high, found here
// by looking at the window; a bar whose window walks no bar gives the start value. Fixed and
// cycle-driven depths (the user's series a sine wave, so that the periods change), FS 0, 1 and 2.
TEST_F(ChannelTest, PricesBeyondTheStartValuesGiveTheirWindowsExtreme) {
    const int32 bars = 300;
    std::vector<float> user(bars), lows(bars), highs(bars);
    const double pi = std::acos(-1.0);
    for (int32 i = 0; i < bars; ++i) {
        user[i] = static_cast<float>(100.0 + 10.0 * std::sin(2.0 * pi * i / 40.0));
        const int32 step = (i * 13 + i / 7) % 33;  // 0..32, in half units
        lows[i] = 100000.5f + 0.5f * static_cast<float>(step);
        highs[i] = -0.5f - 0.5f * static_cast<float>(step);
    }
    std::vector<float> periods(bars, 0.0f);
    ASSERT_EQ(brevane::CalcHilbertPeriod(user.data(), 0, bars - 1, periods.data(), bars), 0);

    struct Case {
        float multiplier, alternate;
    };
    const Case cases[] = {{1, 3}, {1, 7.9f}, {1, 100}, {0, 0}, {1, 0}, {2.5f, 0}};
    for (const Case &c : cases) {
        const brevane::LookBackLengths lengths = brevane::boundLookBackLengths(c.multiplier, c.alternate);
        for (int32 first : {0, 1, 2}) {
            for (const Twin *twin : {&kHigh, &kLow}) {
                SCOPED_TRACE(testing::Message() << twin->name << ", multiplier " << c.multiplier
                                                << ", alternate " << c.alternate << ", FS " << first);
                const std::vector<float> &prices = twin == &kHigh ? highs : lows;
                CallFrame call = channelCall(*twin, Series(user), Series(prices, first, bars - 1),
                                             c.multiplier, c.alternate, bars);
                expectSucceededOverItsSeries(call, call.call(function(*twin)), *twin);
                for (int32 bar = first + 6; bar < bars; ++bar) {
                    const int32 depth = brevane::lookBackDepth(lengths, periods[bar]);
                    const int32 newest = bar - first;
                    const int32 oldest = std::max(bar - depth, 1);
                    float expected = twin->start;
                    if (oldest <= newest) {
                        const auto window = prices.begin();
                        expected = twin == &kHigh ? *std::max_element(window + oldest, window + newest + 1)
                                                  : *std::min_element(window + oldest, window + newest + 1);
                    }
                    ASSERT_EQ(call.outputBits(bar), bitsOf(expected)) << "bar " << bar << ", depth " << depth;
                }
            }
        }
    }
}

TEST(ChannelRangeRule, ReportsFromSixBarsAfterTheSeriesStartsToItsLastBar) {
    struct Case {
        const char *what;
        int32 first, last;
        std::optional<std::pair<int32, int32>> reported;
    };
    const Case cases[] = {
        {"ordinary, from bar 0", 0, 11, std::pair{6, 11}},
        {"ordinary, from bar 3", 3, 11, std::pair{9, 11}},
        {"LS = FS + 5: empty", 2, 7, std::pair{8, 7}},
        {"reversed", 5, 3, std::pair{11, 3}},
        {"FS + 6 at the int32 limit", kInt32Max - 6, 11, std::pair{kInt32Max, 11}},
        {"FS + 6 past the int32 limit", kInt32Max - 5, 11, std::nullopt},
        {"FS at the int32 limit", kInt32Max, 11, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<brevane::ReportedRange> range =
            brevane::reportedRange(DataArrayRec{nullptr, c.first, c.last});
        ASSERT_EQ(range.has_value(), c.reported.has_value());
        if (range) {
            EXPECT_EQ(range->firstValid, c.reported->first);
            EXPECT_EQ(range->lastValid, c.reported->second);
        }
    }
}

TEST_F(ChannelTest, ShortAndReversedRangesSucceedWithTheirOwnRange) {
    for (const Twin *twin : {&kHigh, &kLow}) {
        SCOPED_TRACE(twin->name);
        // LS = FS + 5: bars FS..LS are written, the reported range FS + 6..LS is empty.
        CallFrame shortRange = channelCall(*twin, Series(kTwelve), Series(kTwelve, 2, 7), 1, 3, 12);
        expectSucceeded(shortRange, shortRange.call(function(*twin)), 8, 7);
        // By hand, depth 3 from FS 2: bar i holds the extreme of bars i-2 and i-3, cut at bar 1.
        const Twelve high = {U, U, 0, 12, 12, 15, 15, 14, U, U, U, U};
        const Twelve low = {U, U, 100000, 12, 11, 11, 14, 13, U, U, U, U};
        expectValues(shortRange, twin == &kHigh ? high : low);

        // FS 5 and LS 3: no bar at all.
        CallFrame reversed = channelCall(*twin, Series(kTwelve), Series(kTwelve, 5, 3), 1, 3, 12);
        expectSucceeded(reversed, reversed.call(function(*twin)), 11, 3);
        EXPECT_TRUE(reversed.outputUntouched());
    }
}

TEST_F(ChannelTest, PriceFirstValidNearTheInt32LimitNeverWraps) {
    for (const Twin *twin : {&kHigh, &kLow}) {
        SCOPED_TRACE(twin->name);
        // FS + 6 still fits: the ordinary reversed range, no bar computed.
        CallFrame fits = channelCall(*twin, Series(kTwelve), Series(kTwelve, kInt32Max - 6, 11), 1, 3, 12);
        expectSucceeded(fits, fits.call(function(*twin)), kInt32Max, 11);
        EXPECT_TRUE(fits.outputUntouched());
        // FS + 6 would pass the limit: too few bars, the empty range, nothing written.
        for (int32 first : {kInt32Max - 5, kInt32Max}) {
            CallFrame call = channelCall(*twin, Series(kTwelve), Series(kTwelve, first, 11), 1, 3, 12);
            expectSucceeded(call, call.call(function(*twin)), 0, -1);
            EXPECT_TRUE(call.outputUntouched());
        }
    }
}

TEST_F(ChannelTest, APeriodArrayBeyondTheInt32BarCountFailsTheCalculation) {
    // The user's bars 0..2^31-1 cannot be counted in the engine's int32: the period array is never
    // obtained and the user's values are never read. The channel is still walked, with period 0
    // everywhere, before the failure is reported.
    for (const Twin *twin : {&kHigh, &kLow}) {
        SCOPED_TRACE(twin->name);
        CallFrame call = channelCall(*twin, Series(kTwelve, 0, kInt32Max), Series(kTwelve), 1, 0, 12);
        expectFailed(call, call.call(function(*twin)), "Hilbert Period Calculation Failed", false);
        const Twelve high = {0, 12, 12, 15, 15, 14, 13, 9, 16, 16, 7, 6};
        const Twelve low = {100000, 12, 11, 11, 14, 13, 9, 8, 8, 7, 6, 5};
        expectValues(call, twin == &kHigh ? high : low);
    }
}

TEST_F(ChannelTest, RejectsCountsAndRangesItDoesNotAccept) {
    struct Case {
        const char *what;
        std::function<void(CallFrame &, char letter)> spoil;
    };
    const auto priceRange = [](CallFrame &c, char letter) -> DataArrayRec & {
        return letter == 'H' ? c.prices.high : c.prices.low;
    };
    const Case cases[] = {
        {"no data array", [](CallFrame &c, char) { c.data.count = 0; c.data.args[0] = nullptr; }},
        {"two data arrays", [](CallFrame &c, char) { c.addData(Series(kTwelve)); }},
        {"no number", [](CallFrame &c, char) { c.numeric.count = 0; }},
        {"one number (no alternate length)", [](CallFrame &c, char) { c.numeric.count = 1; }},
        {"three numbers", [](CallFrame &c, char) { c.addNumber(1.0f); }},
        {"a text", [](CallFrame &c, char) { c.addText("x"); }},
        {"a custom argument", [](CallFrame &c, char) { c.addCustom(0); }},
        {"user firstValid -1", [](CallFrame &c, char) { c.data.args[0]->firstValid = -1; }},
        {"user lastValid 0", [](CallFrame &c, char) { c.data.args[0]->lastValid = 0; }},
        {"the empty user range", [](CallFrame &c, char) { c.data.args[0]->firstValid = 0; c.data.args[0]->lastValid = -1; }},
        {"price firstValid -1", [&](CallFrame &c, char l) { priceRange(c, l).firstValid = -1; }},
        {"price lastValid 0", [&](CallFrame &c, char l) { priceRange(c, l).lastValid = 0; }},
        {"the empty price range", [&](CallFrame &c, char l) { priceRange(c, l).firstValid = 0; priceRange(c, l).lastValid = -1; }},
        {"price firstValid at the int32 minimum", [&](CallFrame &c, char l) { priceRange(c, l).firstValid = std::numeric_limits<int32>::min(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Twin *twin : {&kHigh, &kLow}) {
            SCOPED_TRACE(twin->name);
            CallFrame call = channelCall(*twin, Series(kTwelve), Series(kTwelve), 1, 3, 12);
            c.spoil(call, twin->letter);
            expectRejected(call, call.call(function(*twin)));
        }
    }
}

TEST_F(ChannelTest, IgnoresEverythingButItsOwnSeriesAndArguments) {
    for (const Twin *twin : {&kHigh, &kLow}) {
        SCOPED_TRACE(twin->name);
        CallFrame plain = channelCall(*twin, Series(kTwelve), Series(kTwelve), 1, 0, 12);
        ASSERT_EQ(plain.call(function(*twin)), StatusSuccess);

        // The other series, even invalid ones, and every byte beyond the counts.
        CallFrame noisy(12);
        noisy.setPrices(Series({1, 2}, 0, -1), Series({3}, -1, 0), Series({4}, -1, 0), Series(),
                        Series({5, 6, 7}));
        noisy.setPrice(twin->letter, Series(kTwelve));
        noisy.addData(Series(kTwelve));
        noisy.addNumber(1);
        noisy.addNumber(0);
        scrambleIgnoredBytes(noisy);
        ASSERT_EQ(noisy.call(function(*twin)), StatusSuccess);

        EXPECT_EQ(plain.firstValid(), noisy.firstValid());
        EXPECT_EQ(plain.lastValid(), noisy.lastValid());
        EXPECT_EQ(0, std::memcmp(plain.output().data(), noisy.output().data(), 12 * sizeof(float)));
        EXPECT_TRUE(noisy.errorTextUntouched());
    }
}

TEST_F(ChannelTest, AFixedLengthMakesTheUsersValuesIrrelevant) {
    std::vector<float> other(kTwelve.size());
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<float>(i * i) - 40.0f;
    for (const Twin *twin : {&kHigh, &kLow}) {
        CallFrame first = channelCall(*twin, Series(kTwelve), Series(kTwelve), 1, 4, 12);
        CallFrame second = channelCall(*twin, Series(other), Series(kTwelve), 1, 4, 12);
        ASSERT_EQ(first.call(function(*twin)), StatusSuccess);
        ASSERT_EQ(second.call(function(*twin)), StatusSuccess);
        EXPECT_EQ(0, std::memcmp(first.output().data(), second.output().data(), 12 * sizeof(float)))
            << twin->name;
    }
}

}  // namespace
}  // namespace zpk::test
