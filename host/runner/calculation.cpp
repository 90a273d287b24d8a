#include "runner/calculation.hpp"

#include "base/input_error.hpp"

#include <limits>

namespace zpk::host {

namespace {

const char *typeWord(int32 type) {
    switch (type) {
    case DataArrayArg: return "data-array";
    case NumericArg: return "numeric";
    case StringArg: return "string";
    default: return "custom";
    }
}

// A series of the price table as the call frame takes it; a series the file does not have is
// passed as zeros with the empty range.
SeriesSource priceSeries(const PriceSeries &series, std::size_t entries) {
    if (!series.present() || series.values.size() != entries) return filledWith(0.0f, entries, 0, -1);
    return copyOf(series.values.data(), entries, series.firstValid, series.lastValid);
}

// A data argument's `entries` entries; a source must give exactly as many.
SeriesSource argumentSeries(const ArgumentValue &value, std::size_t entries) {
    if (const auto *view = std::get_if<SeriesView>(&value)) {
        return copyOf(view->values, entries, view->firstValid, view->lastValid);
    }
    const SeriesSource &source = std::get<SeriesSource>(value);
    if (source.entries != entries) {
        throw InputError("a data argument has " + std::to_string(source.entries) + " entries for a call of " +
                         std::to_string(entries));
    }
    return source;
}

void addArgument(CallFrame &frame, const FunctionInfo &function, std::size_t index,
                 const ArgumentValue &value, std::size_t entries) {
    const int32 type = function.args[index].type;
    bool added = false;
    switch (type) {
    case DataArrayArg: added = frame.addData(argumentSeries(value, entries)); break;
    case NumericArg: added = frame.addNumber(std::get<float>(value)); break;
    case StringArg: added = frame.addText(std::get<std::string>(value)); break;
    case CustomArg: added = frame.addCustom(std::get<int32>(value)); break;
    default:
        throw InputError("argument " + function.args[index].name + " of " + function.name +
                         " has type code " + std::to_string(type) + ", which no record carries");
    }
    if (!added) {
        throw InputError(function.name + " declares more than " + std::to_string(MaxArgs) + " " +
                         typeWord(type) + " arguments, more than a call can carry");
    }
}

}  // namespace

bool CalculationResult::reports(std::size_t bar) const {
    const long long index = static_cast<long long>(bar);
    return firstValid <= index && index <= lastValid;
}

namespace {

// A close of `entries` entries valid on every bar, without any value.
SeriesSource unknownClose(std::size_t entries) {
    return filledWith(std::numeric_limits<float>::quiet_NaN(), entries, static_cast<int32>(kFirstBar),
                      static_cast<int32>(entries) - 1);
}

// The call with every price series of `prices`, or of unknown prices without them.
CalculationResult calculateOn(const FunctionInfo &function, std::size_t entries, const PriceTable *prices,
                              const std::vector<ArgumentValue> &arguments) {
    const PriceSeries absent;
    // Nothing here asks what the call changed (the checker does): the frame watches nothing.
    CallFrame frame = prices ? CallFrame(entries, kHostFill,
                                         {priceSeries(prices->open, entries), priceSeries(prices->high, entries),
                                          priceSeries(prices->low, entries), priceSeries(prices->close, entries),
                                          priceSeries(prices->volume, entries), priceSeries(prices->openInterest, entries)},
                                         Watch::Nothing)
                             : CallFrame(entries, kHostFill,
                                         {priceSeries(absent, entries), priceSeries(absent, entries),
                                          priceSeries(absent, entries), unknownClose(entries),
                                          priceSeries(absent, entries), priceSeries(absent, entries)},
                                         Watch::Nothing);
    for (std::size_t i = 0; i < arguments.size(); ++i) addArgument(frame, function, i, arguments[i], entries);
    frame.call(function.calculate);
    CallOutcome outcome = std::move(frame).takeOutcome();
    CalculationResult result;
    result.status = outcome.status;
    result.errorText = std::move(outcome.errorText);
    result.values = std::move(outcome.output);
    result.firstValid = outcome.firstValid;
    result.lastValid = outcome.lastValid;
    return result;
}

}  // namespace

CalculationResult calculate(const FunctionInfo &function, const PriceTable &prices,
                            const std::vector<ArgumentValue> &arguments) {
    return calculateOn(function, prices.entryCount(), &prices, arguments);
}

CalculationResult calculate(const FunctionInfo &function, std::size_t bars,
                            const std::vector<ArgumentValue> &arguments) {
    return calculateOn(function, bars + kFirstBar, nullptr, arguments);
}

}  // namespace zpk::host
