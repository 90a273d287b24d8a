// Missing values in what a caller hands over: refused with their place, carried or skipped as the
// caller's missing= says, by the rules the price reader applies to a file (prices/missing_values).
// Only what the caller passes is looked at: values a formula computes go on as they are.
#include "python_host.hpp"

#include "prices/missing_values.hpp"
#include "runner/evaluation.hpp"

#include <limits>

namespace zpk::python {

host::MissingValues missingMode(const py::handle &value) {
    if (!value || value.is_none()) return host::MissingValues::Refuse;
    if (!PyUnicode_Check(value.ptr())) {
        raiseTypeError("missing= takes a text ('raise', 'previous' or 'skip'), not " +
                       std::string(py::str(value.get_type().attr("__name__"))));
    }
    const std::string word = value.cast<std::string>();
    if (word == "raise") return host::MissingValues::Refuse;
    if (word == "previous") return host::MissingValues::Previous;
    if (word == "skip") return host::MissingValues::Skip;
    raiseValueError("missing='" + word + "' is none of 'raise', 'previous', 'skip'");
}

std::string placeText(std::size_t position, const py::handle &index) {
    std::string text = "position " + std::to_string(position);
    if (index && !index.is_none()) text += " (index " + std::string(py::str(index[py::int_(position)])) + ")";
    return text;
}

void refuseMissing(const std::string &what, std::size_t position, const py::handle &index) {
    raiseValueError(what + " has a missing value (NaN) at " + placeText(position, index) +
                    ", between its first and last values: pass missing='previous' to carry the value before "
                    "it, missing='skip' to compute on the other bars, or fill it first");
}

void refuseInfinite(const std::string &what, std::size_t position, const py::handle &index) {
    raiseValueError(what + " has an infinity at " + placeText(position, index) +
                    ": the functions take finite numbers and NaN for a missing value");
}

host::PriceTable tableWithout(const host::PriceTable &table, const std::vector<bool> &skipped) {
    host::PriceTable kept = table;
    const std::vector<bool> skippedRows(skipped.begin() + static_cast<std::ptrdiff_t>(host::kFirstBar), skipped.end());
    host::takeOutMarked(kept.dates, skippedRows);
    for (host::PriceSeries *series : {&kept.open, &kept.high, &kept.low, &kept.close, &kept.volume, &kept.openInterest}) {
        if (!series->present()) continue;
        host::takeOutMarked(series->values, skipped);
        std::size_t first = host::kFirstBar, end = series->values.size();
        while (first < end && std::isnan(series->values[first])) ++first;
        while (end > first && std::isnan(series->values[end - 1])) --end;
        series->firstValid = first < end ? static_cast<int32>(first) : 0;
        series->lastValid = first < end ? static_cast<int32>(end - 1) : -1;
    }
    return kept;
}

bool markTableMissing(const host::PriceTable &table, std::vector<bool> &skipped) {
    bool marked = false;
    for (const host::PriceSeries *series : {&table.open, &table.high, &table.low, &table.close, &table.volume, &table.openInterest}) {
        if (series->present()) {
            marked = host::markMissingBetweenValues(series->values.data(), host::kFirstBar, series->values.size(), skipped) || marked;
        }
    }
    return marked;
}

host::CalculationResult laidBack(host::CalculationResult compact, const std::vector<bool> &skipped, std::size_t entries) {
    const host::SeriesView range = host::reportedBars(compact);
    host::CalculationResult out;
    out.status = compact.status;
    out.errorText = std::move(compact.errorText);
    out.values.assign(entries, std::numeric_limits<float>::quiet_NaN());
    std::size_t j = host::kFirstBar;
    for (std::size_t i = host::kFirstBar; i < entries && j < compact.values.size(); ++i) {
        if (i < skipped.size() && skipped[i]) continue;
        if (static_cast<int32>(j) == range.firstValid) out.firstValid = static_cast<int32>(i);
        if (static_cast<int32>(j) == range.lastValid) out.lastValid = static_cast<int32>(i);
        out.values[i] = compact.values[j++];
    }
    if (range.firstValid > range.lastValid) {
        out.firstValid = 0;
        out.lastValid = -1;
    }
    return out;
}

}  // namespace zpk::python
