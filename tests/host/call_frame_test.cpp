// The call frame's answers, with calculation functions that each break one rule a host relies on:
// the frame must see every write outside the output's bars and into anything of the host's, and
// keep its records pointing at its own parts, and its notes of a call, when it is moved.
#include "plugin_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zpk::test {
namespace {

int32 ZPK_CALL writesBars0To3(const PriceDataRec *, const DataArgs *, const NumericArgs *, const StringArgs *,
                              const CustomArgs *, ResultRec *result) {
    for (int bar = 0; bar <= 3; ++bar) result->data->values[bar] = 1.0f;
    result->data->firstValid = 0;
    result->data->lastValid = 3;
    return StatusSuccess;
}

int32 ZPK_CALL writesBeforeBar0(const PriceDataRec *, const DataArgs *, const NumericArgs *, const StringArgs *,
                                const CustomArgs *, ResultRec *result) {
    result->data->values[-2] = 1.0f;
    return StatusSuccess;
}

int32 ZPK_CALL writesPastTheEnd(const PriceDataRec *, const DataArgs *, const NumericArgs *, const StringArgs *,
                                const CustomArgs *, ResultRec *result) {
    result->data->values[8] = 1.0f;
    return StatusSuccess;
}

int32 ZPK_CALL writesTheClose(const PriceDataRec *prices, const DataArgs *, const NumericArgs *, const StringArgs *,
                              const CustomArgs *, ResultRec *) {
    prices->close.values[2] = -1.0f;
    return StatusSuccess;
}

int32 ZPK_CALL writesItsDataArgument(const PriceDataRec *, const DataArgs *data, const NumericArgs *,
                                     const StringArgs *, const CustomArgs *, ResultRec *) {
    data->args[0]->values[5] = -1.0f;
    return StatusSuccess;
}

int32 ZPK_CALL writesItsText(const PriceDataRec *, const DataArgs *, const NumericArgs *, const StringArgs *strings,
                             const CustomArgs *, ResultRec *) {
    const_cast<char *>(strings->args[0])[0] = 'x';
    return StatusSuccess;
}

int32 ZPK_CALL changesACount(const PriceDataRec *, const DataArgs *, const NumericArgs *numeric, const StringArgs *,
                             const CustomArgs *, ResultRec *) {
    const_cast<NumericArgs *>(numeric)->count = 0;
    return StatusSuccess;
}

int32 ZPK_CALL writesErrorText(const PriceDataRec *, const DataArgs *, const NumericArgs *, const StringArgs *,
                               const CustomArgs *, ResultRec *result) {
    result->errorText[0] = '\0';
    return StatusSuccess;
}

struct FaultCase {
    const char *what;
    CalcFunction function;
    std::optional<long long> writeOutsideBars0To7;
    std::vector<std::string> changed;
    bool errorTextUntouched;
};

const FaultCase kFaults[] = {
    {"a call that keeps every rule", writesBars0To3, std::nullopt, {}, true},
    {"an output entry before bar 0", writesBeforeBar0, -2, {}, true},
    {"an output entry after the last", writesPastTheEnd, 8, {}, true},
    {"a price series", writesTheClose, std::nullopt, {"the close series"}, true},
    {"a data argument", writesItsDataArgument, std::nullopt, {"the average's input"}, true},
    {"a text argument", writesItsText, std::nullopt, {"the text of a string argument"}, true},
    {"a count", changesACount, std::nullopt, {"the NumericArgs record"}, true},
    {"errorText after success", writesErrorText, std::nullopt, {}, false},
};

TEST(CallFrameTest, SeesEveryWriteOutsideTheOutputsBarsAndIntoTheHostsRecords) {
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.what);
        CallFrame frame(8);
        frame.setPrices(Series({1, 2, 3, 4, 5, 6, 7, 8}), Series({1, 2, 3, 4, 5, 6, 7, 8}),
                        Series({1, 2, 3, 4, 5, 6, 7, 8}), Series({1, 2, 3, 4, 5, 6, 7, 8}),
                        Series({1, 2, 3, 4, 5, 6, 7, 8}));
        frame.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}), "the average's input");
        frame.addNumber(3.0f);
        frame.addText("OHLC");
        ASSERT_EQ(frame.call(c.function), StatusSuccess);
        EXPECT_EQ(frame.writeOutside(0, 7), c.writeOutsideBars0To7);
        std::vector<std::string> changed;
        for (const CallFrame::InputChange &change : frame.changedInputs()) changed.push_back(change.what);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(frame.inputsIntact(), c.changed.empty());
        EXPECT_EQ(frame.errorTextUntouched(), c.errorTextUntouched);
    }
}

TEST(CallFrameTest, WithoutPaddingSeesTheSameWritesWithinItsArrays) {
    // A write beyond an unpadded array is the memory checker's to see; every other fault still
    // shows, and the output has exactly its entries.
    host::UndefinedFill unpadded = host::kPatternFill;
    unpadded.padEntries = 0;
    for (const FaultCase &c : kFaults) {
        if (c.writeOutsideBars0To7) continue;
        SCOPED_TRACE(c.what);
        CallFrame frame(8, unpadded);
        frame.setPrice('C', Series({1, 2, 3, 4, 5, 6, 7, 8}));
        frame.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}), "the average's input");
        frame.addNumber(3.0f);
        frame.addText("OHLC");
        ASSERT_EQ(frame.call(c.function), StatusSuccess);
        EXPECT_EQ(frame.writeOutside(0, 7), std::nullopt);
        std::vector<std::string> changed;
        for (const CallFrame::InputChange &change : frame.changedInputs()) changed.push_back(change.what);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(frame.errorTextUntouched(), c.errorTextUntouched);
        EXPECT_EQ(frame.output().size(), 8u);
    }
    CallFrame frame(8, unpadded);
    frame.call(writesBars0To3);
    EXPECT_EQ(frame.writeOutside(0, 2), 3);
    EXPECT_FALSE(frame.outputUntouchedFrom(3));
    EXPECT_TRUE(frame.outputUntouchedFrom(4));
}

TEST(CallFrameTest, NamesTheFirstBarAnInputSeriesWasWrittenAt) {
    CallFrame frame(8);
    frame.setPrice('C', Series({1, 2, 3, 4, 5, 6, 7, 8}));
    frame.call(writesTheClose);
    const std::vector<CallFrame::InputChange> changes = frame.changedInputs();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, CallFrame::InputChange::Series);
    EXPECT_EQ(changes[0].bar, 2);
}

TEST(CallFrameTest, AMovedFrameCallsWithItsOwnRecords) {
    CallFrame first(8);
    first.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}));
    first.addText("OHLC");
    CallFrame moved(std::move(first));
    EXPECT_EQ(moved.call(writesBars0To3), StatusSuccess);
    EXPECT_TRUE(moved.inputsIntact());
    EXPECT_EQ(moved.firstValid(), 0);
    EXPECT_EQ(moved.lastValid(), 3);
    EXPECT_EQ(moved.outputBits(3), bitsOf(1.0f));
    EXPECT_EQ(moved.outputBits(4), kUntouchedBits);
    EXPECT_EQ(moved.call(writesItsDataArgument), StatusSuccess);
    EXPECT_FALSE(moved.inputsIntact());
}

int32 ZPK_CALL changesTheDataCount(const PriceDataRec *, const DataArgs *data, const NumericArgs *,
                                   const StringArgs *, const CustomArgs *, ResultRec *) {
    const_cast<DataArgs *>(data)->count = 0;
    return StatusSuccess;
}

TEST(CallFrameTest, AFrameMovedAfterItsCallStillTellsWhatTheCallChanged) {
    // The DataArgs record points at the frame's own DataArrayRecs: its note must survive the move
    // as the record does.
    const std::pair<CalcFunction, const char *> cases[] = {{changesACount, "the NumericArgs record"},
                                                           {changesTheDataCount, "the DataArgs record"}};
    for (const auto &[function, record] : cases) {
        SCOPED_TRACE(record);
        CallFrame first(8);
        first.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}), "the average's input");
        first.addNumber(3.0f);
        first.addText("OHLC");
        ASSERT_EQ(first.call(function), StatusSuccess);
        const CallFrame moved(std::move(first));
        std::vector<std::string> changed;
        for (const CallFrame::InputChange &change : moved.changedInputs()) changed.push_back(change.what);
        EXPECT_EQ(changed, std::vector<std::string>{record});
        EXPECT_TRUE(moved.errorTextUntouched());
    }
}

TEST(CallFrameTest, ARefilledOutputShowsTheNextCallsWritesAsTheFirstCallsShow) {
    CallFrame frame(8);
    frame.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}));
    ASSERT_EQ(frame.call(writesBars0To3), StatusSuccess);
    ASSERT_EQ(frame.call(writesErrorText), StatusSuccess);
    frame.refillOutput();
    EXPECT_TRUE(frame.outputUntouched());
    EXPECT_EQ(frame.firstValid(), host::kPatternFill.outputFirst);
    EXPECT_EQ(frame.lastValid(), host::kPatternFill.outputLast);
    EXPECT_EQ(static_cast<unsigned char>(frame.result.errorText[0]), host::kPatternFill.errorTextByte);
    ASSERT_EQ(frame.call(writesBars0To3), StatusSuccess);
    EXPECT_FALSE(frame.outputUntouched());
    EXPECT_TRUE(frame.outputUntouchedFrom(4));
    EXPECT_TRUE(frame.inputsIntact());
    EXPECT_TRUE(frame.errorTextUntouched());
}

TEST(CallFrameTest, TheHostsFillLeavesNothingAFunctionCouldMistakeForData) {
    CallFrame frame(4, host::kHostFill);
    frame.addNumber(2.0f);
    EXPECT_EQ(frame.data.args[0]->firstValid, 0);  // a decoy beyond the count, not a wild pointer
    EXPECT_EQ(frame.strings.args[0][0], '\0');
    EXPECT_EQ(frame.numeric.args[1], 0.0f);
    EXPECT_EQ(frame.prices.series6.firstValid, 0);
    EXPECT_EQ(frame.prices.series6.lastValid, -1);
    EXPECT_EQ(frame.result.errorText[0], '\0');
    frame.call(writesBars0To3);
    const host::CallOutcome outcome = frame.outcome();
    EXPECT_EQ(outcome.output.size(), 4u);
    EXPECT_EQ(outcome.output[3], 1.0f);
    EXPECT_EQ(outcome.status, StatusSuccess);
}

TEST(CallFrameTest, SourcesLayTheirValuesIntoPaddedArraysOfTheFramesOwn) {
    const std::vector<float> close{1, 2, 3, 4};
    CallFrame frame(4, host::kPatternFill,
                    {host::filledWith(0.0f, 4, 0, -1), host::filledWith(-0.0f, 4, 0, -1),
                     host::filledWith(2.5f, 4, 0, 3), host::copyOf(close.data(), 4, 1, 3),
                     host::filledWith(0.0f, 4, 0, -1), host::filledWith(0.0f, 4, 0, -1)});
    const DataArrayRec *series[] = {&frame.prices.open, &frame.prices.high, &frame.prices.low, &frame.prices.close};
    const float expected[][4] = {{0, 0, 0, 0}, {-0.0f, -0.0f, -0.0f, -0.0f}, {2.5f, 2.5f, 2.5f, 2.5f}, {1, 2, 3, 4}};
    for (std::size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NE(series[s]->values, close.data());
        EXPECT_EQ(bitsOf(series[s]->values[-1]), bitsOf(host::kPatternFill.padValue));
        EXPECT_EQ(bitsOf(series[s]->values[4]), bitsOf(host::kPatternFill.padValue));
        for (int bar = 0; bar < 4; ++bar) EXPECT_EQ(bitsOf(series[s]->values[bar]), bitsOf(expected[s][bar]));
    }
    EXPECT_EQ(frame.prices.close.firstValid, 1);
    EXPECT_EQ(frame.prices.close.lastValid, 3);
    // Zeros left to fresh memory are inputs like any other: a write into them shows.
    frame.call(writesTheClose);
    EXPECT_EQ(frame.changedInputs().size(), 1u);
}

TEST(CallFrameTest, AFrameThatWatchesNothingHasAWatchingOnesOutcomeButCannotTellWhatAChanged) {
    auto frameOf = [](host::Watch watch) {
        const host::SeriesSource none = host::filledWith(0.0f, 8, 0, -1);
        CallFrame frame(8, host::kHostFill, {none, none, none, none, none, none}, watch);
        frame.addData(Series({8, 7, 6, 5, 4, 3, 2, 1}));
        return frame;
    };
    CallFrame watched = frameOf(host::Watch::Inputs), unwatched = frameOf(host::Watch::Nothing);
    ASSERT_EQ(watched.call(writesItsDataArgument), StatusSuccess);
    ASSERT_EQ(unwatched.call(writesItsDataArgument), StatusSuccess);
    EXPECT_FALSE(watched.inputsIntact());
    EXPECT_THROW(unwatched.changedInputs(), std::logic_error);
    const host::CallOutcome expected = watched.outcome();
    const host::CallOutcome taken = std::move(unwatched).takeOutcome();
    EXPECT_EQ(taken.status, expected.status);
    EXPECT_EQ(taken.firstValid, expected.firstValid);
    EXPECT_EQ(taken.lastValid, expected.lastValid);
    ASSERT_EQ(taken.output.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(taken.output[i]), bitsOf(expected.output[i])) << i;
}

TEST(CallFrameTest, AFullRecordTakesNoFurtherArgument) {
    CallFrame frame(4);
    for (int k = 0; k < MaxArgs; ++k) EXPECT_TRUE(frame.addNumber(static_cast<float>(k)));
    EXPECT_FALSE(frame.addNumber(99.0f));
    EXPECT_EQ(frame.numeric.count, MaxArgs);
}

}  // namespace
}  // namespace zpk::test
