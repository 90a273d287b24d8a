// Ambrel through its built module, called by name as the host calls it.
#include "plugin_fixture.hpp"
#include "non_finite_floats.hpp"

#include <cmath>
#include <limits>

namespace zpk::test {
namespace {

class AmbrelTest : public ::testing::Test {
protected:
    host::Plugin plugin = loadPlugin("Ambrel");
    CalcFunction ambrelFunc = entryPoint<CalcFunction>(plugin, "AmbrelFunc");
};

// One row per case: closes at bars 0.., the close range, and what each output entry must hold
// (U: not written). Expected values are the look-ahead marks worked out by hand.
constexpr float U = std::numeric_limits<float>::infinity();  // stands for "untouched"
struct SignalCase {
    const char *what;
    std::vector<float> closes;
    int32 firstValid, lastValid;
    std::vector<float> expected;
    int32 reportedFirst, reportedLast;
};


const SignalCase kSignalCases[] = {
    {"equal, falling, rising", {10, 11, 11, 9, 12}, 0, 4, {U, 0, -1, 1, 0}, 1, 4},
    {"three closes", {5, 6, 7}, 0, 2, {U, 1, 0}, 1, 2},
    {"N = 1: only the defined value at bar N", {5, 6}, 0, 1, {U, 0}, 1, 1},
    {"N = 0: nothing written", {5}, 0, 0, {U}, 1, 0},
    {"empty close series", {5, 6, 7}, 0, -1, {U, U, U}, 1, -1},
    {"bars before the first valid close are compared", {1, 2, 1, 3, 4, 4, 2}, 3, 6, {U, -1, 1, 1, 0, -1, 0}, 1, 6},
    {"NaN on either side keeps 0", {1, kNaN, 3, 2, kNaN, 5}, 0, 5, {U, 0, -1, 0, 0, 0}, 1, 5},
    {"signed zeros and infinities", {0, -0.0f, 0, -U, U, U}, 0, 5, {U, 0, -1, 1, 0, 0}, 1, 5},
};

TEST_F(AmbrelTest, LooksExactlyOneBarAhead) {
    for (const SignalCase &c : kSignalCases) {
        SCOPED_TRACE(c.what);
        CallFrame call(c.closes.size() + 2);
        call.setPrice('C', Series(c.closes, c.firstValid, c.lastValid));
        ASSERT_EQ(call.call(ambrelFunc), StatusSuccess);
        EXPECT_EQ(call.firstValid(), c.reportedFirst);
        EXPECT_EQ(call.lastValid(), c.reportedLast);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] == U) {
                EXPECT_EQ(call.outputBits(i), kUntouchedBits) << "bar " << i << " was written";
            } else {
                EXPECT_EQ(call.outputBits(i), bitsOf(c.expected[i])) << "bar " << i;
            }
        }
        EXPECT_TRUE(call.outputUntouchedFrom(c.closes.size()));
        EXPECT_TRUE(call.errorTextUntouched());
        EXPECT_TRUE(call.inputsIntact());
    }
}

TEST_F(AmbrelTest, ArgumentRecordsAndOtherSeriesAreIgnored) {
    const std::vector<float> closes = {3, 1, 4, 1, 5, 9, 2, 6};
    CallFrame plain(closes.size());
    plain.setPrice('C', Series(closes));
    ASSERT_EQ(plain.call(ambrelFunc), StatusSuccess);

    CallFrame noisy(closes.size());
    noisy.setPrices(Series({9, 9, 9}), Series({1}), Series(), Series(closes), Series({7, 7}));
    noisy.addData(Series({1, 2, 3}));
    noisy.addNumber(2.5f);
    noisy.addText("text");
    noisy.addCustom(3);
    noisy.data.count = -1;  // counts are not even read
    noisy.numeric.count = 10;
    ASSERT_EQ(noisy.call(ambrelFunc), StatusSuccess);

    EXPECT_EQ(plain.firstValid(), noisy.firstValid());
    EXPECT_EQ(plain.lastValid(), noisy.lastValid());
    EXPECT_EQ(0, std::memcmp(plain.output().data(), noisy.output().data(), closes.size() * sizeof(float)));
}

}  // namespace
}  // namespace zpk::test
