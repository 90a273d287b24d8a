// ChannelHigh and ChannelLow: one algorithm over the twin table of channel_rules.hpp.
#include "arguments.hpp"
#include "call_rules.hpp"
#include "channel_sweep.hpp"
#include "channel_rules.hpp"
#include "computations.hpp"
#include "hilbert_period.hpp"

namespace brevane {
namespace {

int32 channelBreakout(const ChannelTwin &twin, const zpk::Call &call) {
    if (!countsMatch(call, kChannelArgs)) {
        return rejectCall(call.result);
    }
    const DataArrayRec &user = *call.dataArgs->args[0];
    const DataArrayRec &series = call.prices->*twin.series;
    if (!rangeAccepted(user) || !rangeAccepted(series)) {
        return rejectCall(call.result);
    }
    DataArrayRec &out = *call.result->data;
    const std::optional<ReportedRange> range = reportedRange(series);
    if (!range) {
        return reportNoBars(out);
    }

    const LookBackLengths lengths = boundLookBackLengths(call.numericArgs->args[kMultiplierEntry],
                                                         call.numericArgs->args[kAlternateEntry]);
    int32 status;
    {
        // A fixed length decides every depth: the cycle's periods would go unused, and the values,
        // range, status and message are the same without measuring it.
        const MeasuredCycle cycle =
            depthFollowsPeriods(lengths) ? measureCycle(user) : MeasuredCycle{{}, kPeriodMeasured};
        sweepChannel(twin, series, cycle.periods.data(), cycle.periods.size(), lengths, out.values);
        status = cycle.status;
    }
    out.firstValid = range->firstValid;
    out.lastValid = range->lastValid;

    if (status != 0) {
        return failCalculation(call.result);
    }
    return StatusSuccess;
}

}  // namespace

int32 channelHigh(const zpk::Call &call) { return channelBreakout(kHighChannel, call); }

int32 channelLow(const zpk::Call &call) { return channelBreakout(kLowChannel, call); }

}  // namespace brevane
