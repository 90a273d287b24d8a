#include "call_rules.hpp"

#include "hilbert_period.hpp"

#include <limits>
#include <new>
#include <stdexcept>

namespace brevane {

bool countsMatch(const zpk::Call &call, const zpk::ArgRow *args, std::size_t argCount) {
    const int32 n = static_cast<int32>(argCount);
    return call.dataArgs->count == zpk::countOfType(args, n, DataArrayArg) &&
           call.numericArgs->count == zpk::countOfType(args, n, NumericArg) &&
           call.stringArgs->count == zpk::countOfType(args, n, StringArg) &&
           call.customArgs->count == zpk::countOfType(args, n, CustomArg);
}

bool rangeAccepted(const DataArrayRec &series) {
    return series.firstValid >= 0 && series.lastValid >= 1;
}

int32 rejectCall(ResultRec *result) { return zpk::fail(result, kInvalidArguments, kTextForm); }

int32 failCalculation(ResultRec *result) {
    return zpk::fail(result, kCalculationFailed, kTextForm);
}

std::optional<ReportedRange> reportedRange(const DataArrayRec &series) {
    if (series.firstValid > std::numeric_limits<int32>::max() - kUnreportedBars) {
        return std::nullopt;
    }
    return ReportedRange{series.firstValid + kUnreportedBars, series.lastValid};
}

int32 reportNoBars(DataArrayRec &out) {
    out.firstValid = 0;
    out.lastValid = -1;
    return StatusSuccess;
}

MeasuredCycle measureCycle(const DataArrayRec &series) {
    MeasuredCycle cycle{{}, kScratchNotObtained};
    // Bars 0..lastValid must be countable in the engine's int32 bar count.
    if (series.lastValid == std::numeric_limits<int32>::max()) {
        return cycle;
    }
    const int32 barCount = series.lastValid + 1;
    try {
        cycle.periods.assign(static_cast<std::size_t>(barCount), 0.0f);
    } catch (const std::bad_alloc &) {
        return cycle;
    } catch (const std::length_error &) {  // more bars than a vector can hold on this target
        return cycle;
    }
    cycle.status = CalcHilbertPeriod(series.values, series.firstValid, series.lastValid,
                                     cycle.periods.data(), barCount);
    return cycle;
}

}  // namespace brevane
