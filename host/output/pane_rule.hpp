// Where a chart draws a series, decided on every bar of the price file so that a formula lands in
// the same pane whatever part of the file a chart shows:
//   - a signal (a series of two or three whole values, such as +1/-1) gets a pane of its own,
//     drawn filled from zero (columns, or steps where bars outnumber pixels);
//   - a series that tracks the prices overlays them: over the bars where it and the close both
//     have values, its typical (median) distance from the close is at most kTrackingShare of the
//     close. Channels, moving averages and prices shifted or combined do; oscillators, periods,
//     volumes and sums of several prices do not;
//   - any other series gets a pane of its own;
//   - a series without a single value is named in the price pane's legend and drawn nowhere.
// The user may put any series in the price pane or in one of its own instead.
#ifndef ZPK_HOST_PANE_RULE_HPP
#define ZPK_HOST_PANE_RULE_HPP

#include "prices/price_file.hpp"
#include "runner/calculation.hpp"

namespace zpk::host {

// A share of the close, 20%: a long average of a lively security stays within it.
inline constexpr double kTrackingShare = 0.2;

enum class PanePlacement { Automatic, Prices, OwnPane };

enum class PaneChoice { Prices, OwnPane, Signal, Nowhere };

// The pane of `result`, a successful call's output over `prices`, as `placement` asks.
PaneChoice choosePane(const PriceTable &prices, const CalculationResult &result, PanePlacement placement);

}  // namespace zpk::host

#endif
