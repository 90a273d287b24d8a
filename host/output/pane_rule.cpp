#include "output/pane_rule.hpp"

#include "runner/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace zpk::host {

namespace {

// The finite values of `result`'s reported bars, bar by bar.
template <typename Visit>
void forEachValue(const CalculationResult &result, Visit visit) {
    const SeriesView bars = reportedBars(result);
    for (long long bar = bars.firstValid; bar <= bars.lastValid; ++bar) {
        const float value = result.values[static_cast<std::size_t>(bar)];
        if (std::isfinite(value)) visit(static_cast<std::size_t>(bar), static_cast<double>(value));
    }
}

bool hasValues(const CalculationResult &result) {
    bool any = false;
    forEachValue(result, [&](std::size_t, double) { any = true; });
    return any;
}

// Two or three whole values only: a +1/-1 signal, a 0/1 flag. (A constant is no signal.)
bool isSignal(const CalculationResult &result) {
    std::set<double> values;
    bool whole = true;
    forEachValue(result, [&](std::size_t, double value) {
        if (value != std::round(value)) whole = false;
        if (values.size() <= 3) values.insert(value);
    });
    return whole && values.size() >= 2 && values.size() <= 3;
}

bool tracksPrices(const PriceTable &prices, const CalculationResult &result) {
    const PriceSeries &close = prices.close;
    std::vector<double> shares;
    forEachValue(result, [&](std::size_t bar, double value) {
        if (bar >= close.values.size() || bar < static_cast<std::size_t>(std::max(close.firstValid, 0)) ||
            static_cast<long long>(bar) > close.lastValid) {
            return;
        }
        const double price = close.values[bar];
        if (!std::isfinite(price) || price == 0) return;
        shares.push_back(std::fabs(value - price) / std::fabs(price));
    });
    if (shares.empty()) return false;
    auto middle = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
    std::nth_element(shares.begin(), middle, shares.end());
    return *middle <= kTrackingShare;
}

}  // namespace

PaneChoice choosePane(const PriceTable &prices, const CalculationResult &result, PanePlacement placement) {
    if (!hasValues(result)) return PaneChoice::Nowhere;
    switch (placement) {
    case PanePlacement::Prices: return PaneChoice::Prices;
    case PanePlacement::OwnPane: return isSignal(result) ? PaneChoice::Signal : PaneChoice::OwnPane;
    default: break;
    }
    if (isSignal(result)) return PaneChoice::Signal;
    return tracksPrices(prices, result) ? PaneChoice::Prices : PaneChoice::OwnPane;
}

}  // namespace zpk::host
