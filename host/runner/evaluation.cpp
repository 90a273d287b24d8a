#include "runner/evaluation.hpp"

#include "base/encoding.hpp"
#include "runner/call_in_progress.hpp"
#include "runner/expression.hpp"

#include <algorithm>
#include <list>

namespace zpk::host {

std::string failureOf(const std::string &text, const CalculationResult &result) {
    if (result.status == StatusFailure) return text + " failed: " + utf8FromWindows1252(result.errorText);
    return text + " returned status " + std::to_string(result.status) +
           ", which is neither success (0) nor failure (1)";
}

SeriesView reportedBars(const CalculationResult &result) {
    const long long entries = static_cast<long long>(result.values.size());
    const long long first = std::max<long long>(result.firstValid, static_cast<long long>(kFirstBar));
    const long long last = std::min<long long>(result.lastValid, entries - 1);
    if (first > last) return SeriesView{result.values.data(), 0, -1};
    return SeriesView{result.values.data(), static_cast<int32>(first), static_cast<int32>(last)};
}

Evaluation evaluate(const BoundCall &call, const PriceTable &prices) {
    // The inner outputs live here until the call has run; a list keeps their addresses.
    std::list<CalculationResult> innerResults;
    std::vector<ArgumentValue> arguments;
    std::vector<std::string> empty;  // the inner calls and expressions that computed no bar
    for (const BoundArgument &arg : call.args) {
        if (!arg.inner && !arg.expression) {
            arguments.push_back(arg.value);
            continue;
        }
        Evaluation inner = arg.inner ? evaluate(*arg.inner, prices) : evaluateExpression(*arg.expression, prices);
        if (!inner.succeeded()) return Evaluation{CalculationResult{}, inner.failure, false};
        innerResults.push_back(std::move(inner.result));
        const SeriesView bars = reportedBars(innerResults.back());
        if (bars.firstValid > bars.lastValid) empty.push_back(arg.inner ? arg.inner->text : arg.expression->text);
        arguments.push_back(bars);
    }
    const CallInProgress recorded(call.text);
    Evaluation evaluation{calculate(*call.function, prices, arguments), {}};
    if (!evaluation.result.succeeded()) {
        evaluation.failure = failureOf(call.text, evaluation.result);
        // A plug-in refuses an empty data array in words of its own ("Invalid Argument(s)"): the
        // cause is named beside them.
        for (std::size_t k = 0; k < empty.size(); ++k) {
            evaluation.failure += (k == 0 ? " (" : " and ") + empty[k];
            if (k + 1 == empty.size()) evaluation.failure += " computed no bar)";
        }
    }
    return evaluation;
}

}  // namespace zpk::host
