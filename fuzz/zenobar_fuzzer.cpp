// Fuzz target of the ZENOBAR module.
#include "library_fuzzer.hpp"

#include "array_arithmetic.hpp"
#include "moving_average.hpp"
#include "numeric.hpp"
#include "protocol/call_frame.hpp"
#include "signals.hpp"

namespace {

using zpk::fuzz::FunctionReads;
using zpk::fuzz::ReportedBars;
using zpk::host::CallFrame;
using namespace zenobar;

// A range as the module reports it: one whose first bar passes the int32 limit is the empty result.
ReportedBars reported(BarRange range) {
    DataArrayRec output{};
    setRange(output, range.first, range.last);
    return {output.firstValid, output.lastValid};
}

ReportedBars myMovBars(const CallFrame &frame) {
    return reported(myMovRange(*frame.data.args[0], frame.numeric.args[0],
                               static_cast<Method>(frame.custom.args[0]), frame.prices.close));
}
ReportedBars addNumberBars(const CallFrame &frame) {
    return reported(addNumberRange(*frame.data.args[0], frame.prices.close));
}
ReportedBars sumArraysBars(const CallFrame &frame) {
    return reported(sumArraysRange(frame.strings.args[0], frame.prices));
}
ReportedBars signalVolumeBars(const CallFrame &frame) { return reported(signalVolumeRange(frame.prices)); }
ReportedBars signalBars(const CallFrame &frame) { return reported(signalRange(frame.prices)); }

// What a function reads and the rule of its range, by the computation its table row names. MyMov
// and AddN read their data argument inside the close range; SumArrays the series its text names,
// inside the close range; the Signal functions the five price series over the bars that high and
// low share.
constexpr FunctionReads readsOf(const char *name, zpk::Computation computation) {
    if (computation == movingAverage) return {name, "C", true, myMovBars};
    if (computation == addNumber) return {name, "C", true, addNumberBars};
    if (computation == sumArrays) return {name, "OHLCVI", false, sumArraysBars};
    if (computation == signalVolume) return {name, "OHLCV", false, signalVolumeBars};
    return {name, "OHLCV", false, signalBars};
}

// Every function of the module, from its table.
#define ZPK_FUZZ_CHOICES(...)
#define ZPK_FUZZ_ARGUMENTS(...)
#define ZPK_FUZZ_FUNCTION(name, description, computation) readsOf(#name, computation),
#define ZPK_FUZZ_FUNCTION_ARGS(name, description, computation, args) readsOf(#name, computation),
constexpr FunctionReads kFunctions[] = {
#define ZPK_TABLE_PASS FUZZ
#include "../zenobar/functions.inc"
#undef ZPK_TABLE_PASS
};

constexpr zpk::fuzz::LibraryUnderTest kZenobar{"ZENOBAR", kFunctions, sizeof kFunctions / sizeof kFunctions[0]};

}  // namespace

ZPK_FUZZ_TARGET(kZenobar)
