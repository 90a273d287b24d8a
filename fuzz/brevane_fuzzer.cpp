// Fuzz target of the Brevane module.
#include "library_fuzzer.hpp"

#include "call_rules.hpp"
#include "protocol/call_frame.hpp"

namespace {

// A call whose reported range would start past the int32 limit reports no bars, 0..-1.
zpk::fuzz::ReportedBars barsReportedFor(const DataArrayRec &series) {
    const std::optional<brevane::ReportedRange> range = brevane::reportedRange(series);
    if (!range) {
        return {0, -1};
    }
    return {range->firstValid, range->lastValid};
}

zpk::fuzz::ReportedBars periodBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(*frame.data.args[0]);
}
zpk::fuzz::ReportedBars highChannelBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(frame.prices.high);
}
zpk::fuzz::ReportedBars lowChannelBars(const zpk::host::CallFrame &frame) {
    return barsReportedFor(frame.prices.low);
}

// The cycle is measured on the data argument; the channels are taken over high or low.
constexpr zpk::fuzz::FunctionReads kFunctions[] = {
    {"BrevanePeriod", "", true, periodBars},
    {"ChannelHigh", "H", true, highChannelBars},
    {"ChannelLow", "L", true, lowChannelBars},
};

constexpr zpk::fuzz::LibraryUnderTest kBrevane{"Brevane", kFunctions, sizeof kFunctions / sizeof kFunctions[0]};

}  // namespace

ZPK_FUZZ_TARGET(kBrevane)
